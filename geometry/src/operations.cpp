// Operations on handles: booleans, boundary, removal, copies and transformations.
#include "brix_internal.h"

#include <cmath>

using namespace brix_internal;

namespace {

// The common steps of fuse, cut and fragment.
struct boolean_kind {
  gmsh_boolean operation;
  const char* failure;
  bool empties_out;  // cut hands back only its own result
};

res_T boolean(const boolean_kind& kind, const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
              const int remove) noexcept
{
  if(!out) return refuse(invalid_data);
  if(!model_open()) return refuse(kind.failure);
  gmsh_status status;
  gmsh_boolean_result result;
  run_boolean(kind.operation, geom1, sa_size(geom1), geom2, sa_size(geom2), remove, result, status.next());
  if(kind.empties_out && status.last() == 0) sa_clear(*out);
  return hand_back(status, result.pairs, out, kind.failure);
}

// The common steps of the operations that append one list gmsh returns:
// ask(list, ierr) asks gmsh for it.
template<class Ask>
res_T appended(brix_geom_T* out, const char* failure, Ask ask) noexcept
{
  if(!out) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  gmsh_list list;
  ask(list, status.next());
  return hand_back(status, list, out, failure);
}

// Whether handle names the pair (dim, tag).
bool names(const brix_geom_T handle, const int dim, const int tag) noexcept
{
  for(size_t i = 0; i + 1 < sa_size(handle); i += 2)
    if(handle[i] == dim && handle[i + 1] == tag) return true;
  return false;
}

// Removes from the model, with their boundaries, the entities of result
// that neither input names; no call when there are none.
void remove_created(const gmsh_list& result, const brix_geom_T geom1, const brix_geom_T geom2,
                    gmsh_status& status) noexcept
{
  brix_geom_T created = BRIX_GEOM_NULL;
  for(size_t i = 0; i + 1 < result.count; i += 2) {
    const int dim = result.items[i], tag = result.items[i + 1];
    if(!names(geom1, dim, tag) && !names(geom2, dim, tag)) {
      sa_push(created, dim);
      sa_push(created, tag);
    }
  }
  if(created) gmshModelOccRemove(created, sa_size(created), 1, status.next());
  brix_geom_release(created);
}

// The common steps of translate and rotate: the caller has tested the
// handle and its vectors; move(ierr) asks gmsh for the transformation.
template<class Move>
res_T transform(const numbers& given, const char* failure, Move move) noexcept
{
  if(!given.valid()) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  move(status.next());
  return report_first_failure(status, failure);
}

} // namespace

extern "C" {

// ---- Booleans, boundary and removal ------------------------------------------

BRIX_API res_T brix_remove(brix_geom_T geom) noexcept
{
  constexpr const char* failure = "Can't remove geometry !\n";
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  gmshModelOccRemove(geom, sa_size(geom), 0, status.next());
  return report_first_failure(status, failure);
}

BRIX_API res_T brix_fuse(const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
                         const int remove) noexcept
{
  return boolean({gmshModelOccFuse, "Fuse not possible !\n", false}, geom1, geom2, out, remove);
}

BRIX_API res_T brix_cut(const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
                        const int remove) noexcept
{
  return boolean({gmshModelOccCut, "Cut not possible !\n", true}, geom1, geom2, out, remove);
}

BRIX_API res_T brix_fragment(const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
                             const int remove) noexcept
{
  return boolean({gmshModelOccFragment, "Fragment not possible !\n", false}, geom1, geom2, out, remove);
}

BRIX_API res_T brix_intersect(const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
                              const int remove) noexcept
{
  constexpr const char* failure = "Intersection not possible !\n";
  if(!out) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  gmsh_boolean_result volumes;  // never handed back
  run_boolean(gmshModelOccIntersect, geom1, sa_size(geom1), geom2, sa_size(geom2), remove, volumes, status.next());
  gmsh_list bound1, bound2;
  gmsh_boolean_result surfaces;
  if(status.last() == 0) boundary_of(geom1, bound1, status.next());
  if(status.last() == 0) boundary_of(geom2, bound2, status.next());
  // The first intersection's own entities would overlap both inputs in the
  // model: removed with their boundaries, except those it shares with an
  // input (gmsh hands back an input's own pair when it lies inside the other).
  if(status.last() == 0) remove_created(volumes.pairs, geom1, geom2, status);
  if(status.last() == 0)
    run_boolean(gmshModelOccIntersect, bound1.items, bound1.count, bound2.items, bound2.count, 0, surfaces,
                status.next());
  return hand_back(status, surfaces.pairs, out, failure);
}

BRIX_API res_T brix_boundary(const brix_geom_T geom1, brix_geom_T* out) noexcept
{
  return appended(out, "Get boundary not possible !\n",
                  [&](gmsh_list& boundary, int* ierr) { boundary_of(geom1, boundary, ierr); });
}

// ---- Rigid transformations -----------------------------------------------------

BRIX_API res_T brix_translate(brix_geom_T geom, const double* dxdydz) noexcept
{
  if(!geom || !dxdydz) return refuse(invalid_data);
  return transform({{dxdydz[0], dxdydz[1], dxdydz[2]}}, "Translation not possible !\n", [&](int* ierr) {
    gmshModelOccTranslate(geom, sa_size(geom), dxdydz[0], dxdydz[1], dxdydz[2], ierr);
  });
}

BRIX_API res_T brix_rotate(brix_geom_T geom, const double* pt, const double* axis, const double angle) noexcept
{
  if(!geom || !pt || !axis) return refuse(invalid_data);
  return transform({{pt[0], pt[1], pt[2], axis[0], axis[1], axis[2]}, {}, {angle}}, "Rotation not possible !\n",
                   [&](int* ierr) {
                     gmshModelOccRotate(geom, sa_size(geom), pt[0], pt[1], pt[2], axis[0], axis[1], axis[2], angle,
                                        ierr);
                   });
}

// ---- The volume intersection and copies ------------------------------------------

BRIX_API res_T brix_common(const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
                           const int remove) noexcept
{
  return boolean({gmshModelOccIntersect, "Common not possible !\n", false}, geom1, geom2, out, remove);
}

BRIX_API res_T brix_copy(const brix_geom_T geom, brix_geom_T* out) noexcept
{
  return appended(out, "Copy not possible !\n", [&](gmsh_list& copies, int* ierr) {
    gmshModelOccCopy(geom, sa_size(geom), &copies.items, &copies.count, ierr);
  });
}

// ---- Mirror and scale ---------------------------------------------------------------

BRIX_API res_T brix_mirror(brix_geom_T geom, const double* point, const double* normal) noexcept
{
  if(!geom || !point || !normal) return refuse(invalid_data);
  // A plane needs a direction: a zero normal makes gmsh do nothing and report success.
  if(!(std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) >= smallest_size))
    return refuse(invalid_data);
  return transform({{point[0], point[1], point[2], normal[0], normal[1], normal[2]}}, "Mirror not possible !\n",
                   [&](int* ierr) {
                     // The plane a x + b y + c z + d = 0 through point.
                     const double d = -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2]);
                     gmshModelOccMirror(geom, sa_size(geom), normal[0], normal[1], normal[2], d, ierr);
                   });
}

BRIX_API res_T brix_scale(brix_geom_T geom, const double* xyz, const double* factors) noexcept
{
  if(!geom || !xyz || !factors) return refuse(invalid_data);
  // A factor of 0 flattens the solids to no volume, and gmsh reports success.
  for(int i = 0; i < 3; ++i)
    if(factors[i] == 0) return refuse(invalid_data);
  return transform({{xyz[0], xyz[1], xyz[2]}, {factors[0], factors[1], factors[2]}}, "Scale not possible !\n",
                   [&](int* ierr) {
                     gmshModelOccDilate(geom, sa_size(geom), xyz[0], xyz[1], xyz[2], factors[0], factors[1],
                                        factors[2], ierr);
                   });
}

} // extern "C"
