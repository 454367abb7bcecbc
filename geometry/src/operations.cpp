// Operations on handles: booleans, boundary, removal and transformations.
#include "brix_internal.h"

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
  {
    // Only its entities matter, in the model; its pairs are not handed back.
    gmsh_boolean_result volumes;
    run_boolean(gmshModelOccIntersect, geom1, sa_size(geom1), geom2, sa_size(geom2), remove, volumes,
                status.next());
  }
  gmsh_list bound1, bound2;
  gmsh_boolean_result surfaces;
  if(status.last() == 0) boundary_of(geom1, bound1, status.next());
  if(status.last() == 0) boundary_of(geom2, bound2, status.next());
  if(status.last() == 0)
    run_boolean(gmshModelOccIntersect, bound1.items, bound1.count, bound2.items, bound2.count, 0, surfaces,
                status.next());
  return hand_back(status, surfaces.pairs, out, failure);
}

BRIX_API res_T brix_boundary(const brix_geom_T geom1, brix_geom_T* out) noexcept
{
  constexpr const char* failure = "Get boundary not possible !\n";
  if(!out) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  gmsh_list boundary;
  boundary_of(geom1, boundary, status.next());
  return hand_back(status, boundary, out, failure);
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

} // extern "C"
