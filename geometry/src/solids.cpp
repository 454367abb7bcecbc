// Solids: boxes, cylinders, spheres, cones, tori, wedges, and planar
// polygons extruded along a vector or revolved about an axis, each a new
// volume. Which polygons can be swept is decided in polygon.cpp.
#include "brix_internal.h"

#include <cmath>

using namespace brix_internal;

namespace {

constexpr double half_pi = 1.5707963267948966;
constexpr double two_pi = 6.283185307179586;

// The common steps of the solids: the caller has tested its pointers;
// create(status) asks gmsh for the solid through status and returns its tag,
// leaving the model as it was when a call fails.
template<class Create>
res_T add_solid(const numbers& given, brix_geom_T* geom, const char* failure, Create create) noexcept
{
  if(!geom || !given.valid()) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  const int tag = create(status);
  const res_T res = report_first_failure(status, failure);
  if(res) return res;
  // Replace, not extend: the old array stays with whoever else holds it.
  *geom = BRIX_GEOM_NULL;
  sa_push(*geom, 3);
  sa_push(*geom, tag);
  return 0;
}

// Tags brix collects, in a stretchy array released at scope end.
struct tag_list {
  int* items = nullptr;
  tag_list() = default;
  tag_list(const tag_list&) = delete;
  tag_list& operator=(const tag_list&) = delete;
  ~tag_list() { sa_release(items); }
};

// The profile's face in the model: its points, lines, curve loop and plane
// surface; entities[] holds what was made, so that a failure removes it.
struct profile {
  tag_list entities;  // (dimension, tag) pairs, in the order they were made
  int surface = -1;

  void make(const double* points, const size_t count, gmsh_status& status) noexcept
  {
    tag_list corners, lines;
    for(size_t i = 0; i < count && status.last() == 0; ++i) {
      const double* p = points + 3 * i;
      const int tag = gmshModelOccAddPoint(p[0], p[1], p[2], 0, -1, status.next());
      if(status.last() == 0) add(corners, 0, tag);
    }
    for(size_t i = 0; i < count && status.last() == 0; ++i) {
      const int tag = gmshModelOccAddLine(corners.items[i], corners.items[(i + 1) % count], -1, status.next());
      if(status.last() == 0) add(lines, 1, tag);
    }
    if(status.last() == 0) {
      int loop = gmshModelOccAddCurveLoop(lines.items, sa_size(lines.items), -1, status.next());
      if(status.last() == 0) {
        const int tag = gmshModelOccAddPlaneSurface(&loop, 1, -1, status.next());
        if(status.last() == 0) {
          surface = tag;
          sa_push(entities.items, 2);
          sa_push(entities.items, tag);
        }
      }
    }
  }
  // Deletes what make() made, the surface before its lines and the lines
  // before their corners, each alone: gmsh refuses to delete an entity twice.
  void remove() noexcept
  {
    gmsh_status ignored;  // the first failure is the one reported
    const size_t n = sa_size(entities.items);
    for(int dim = 2; dim >= 0; --dim)
      for(size_t i = 0; i < n; i += 2)
        if(entities.items[i] == dim) gmshModelOccRemove(entities.items + i, 2, 0, ignored.next());
  }

private:
  // Records a new entity; tags[] keeps the tags of its kind in order.
  void add(tag_list& tags, const int dim, const int tag) noexcept
  {
    sa_push(tags.items, tag);
    sa_push(entities.items, dim);
    sa_push(entities.items, tag);
  }
};

// Sweeps the profile's face into a volume: sweep(face pairs, out, ierr) is
// gmsh's extrusion or revolution. Returns the volume's tag; on a failure
// the model is left as it was.
template<class Sweep>
int swept(const double* points, const size_t count, gmsh_status& status, Sweep sweep) noexcept
{
  profile face;
  face.make(points, count, status);
  gmsh_list out;
  int volume = -1;
  if(status.last() == 0) {
    int pair[2] = {2, face.surface};
    sweep(pair, out, status.next());
  }
  for(size_t i = 0; status.last() == 0 && i < out.count; i += 2)
    if(out.items[i] == 3) volume = out.items[i + 1];
  if(status.first_failure() == 0 && volume < 0) status.fail(1);  // a sweep that made no volume
  if(status.first_failure()) face.remove();
  return volume;
}

} // namespace

extern "C" {

BRIX_API res_T brix_addbox(const double* xyz, const double* dxdydz, brix_geom_T* geom) noexcept
{
  if(!xyz || !dxdydz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {dxdydz[0], dxdydz[1], dxdydz[2]}}, geom, "Can't create box !\n",
                   [&](gmsh_status& status) {
                     return gmshModelOccAddBox(xyz[0], xyz[1], xyz[2], dxdydz[0], dxdydz[1], dxdydz[2], -1,
                                               status.next());
                   });
}

BRIX_API res_T brix_addcylinder(const double* xyz, const double* axis, const double rad, const double angle,
                                brix_geom_T* geom) noexcept
{
  if(!xyz || !axis) return refuse(invalid_data);
  const double height = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  return add_solid({{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}, {rad, height}, {angle}}, geom,
                   "Can't create cylinder !\n", [&](gmsh_status& status) {
                     return gmshModelOccAddCylinder(xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], rad, -1,
                                                    angle, status.next());
                   });
}

BRIX_API res_T brix_addsphere(const double* xyz, const double rad, brix_geom_T* geom) noexcept
{
  // Latitudes from -pi/2 to pi/2 and a full turn of longitude: a whole sphere.
  if(!xyz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {rad}}, geom, "Can't create sphere !\n", [&](gmsh_status& status) {
    return gmshModelOccAddSphere(xyz[0], xyz[1], xyz[2], rad, -1, -half_pi, half_pi, two_pi, status.next());
  });
}

BRIX_API res_T brix_addcone(const double* xyz, const double* axis, const double r1, const double r2,
                            brix_geom_T* geom) noexcept
{
  if(!xyz || !axis) return refuse(invalid_data);
  // A radius of 0 makes an apex, where gmsh's curvature-driven sizing never
  // stops refining: the mesh never finishes.
  if(r1 == 0 || r2 == 0) return refuse(invalid_data);
  const double height = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  return add_solid({{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}, {r1, r2, height}}, geom,
                   "Can't create cone !\n", [&](gmsh_status& status) {
                     return gmshModelOccAddCone(xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], r1, r2, -1,
                                                two_pi, status.next());
                   });
}

BRIX_API res_T brix_addtorus(const double* xyz, const double* axis, const double r1, const double r2,
                             brix_geom_T* geom) noexcept
{
  if(!xyz || !axis) return refuse(invalid_data);
  const double reach = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // A tube as wide as its circle or wider crosses itself: gmsh never
  // finishes meshing it. A zero axis has no direction.
  if(!(r1 - r2 >= smallest_size) || !(reach >= smallest_size)) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}, {r1, r2}}, geom, "Can't create torus !\n",
                   [&](gmsh_status& status) {
                     // gmsh makes tori about the z axis; turn it onto axis
                     // (upside down is the same torus).
                     const int tag = gmshModelOccAddTorus(xyz[0], xyz[1], xyz[2], r1, r2, -1, two_pi, status.next());
                     const double off_z = std::hypot(axis[0], axis[1]);
                     if(status.last() == 0 && off_z > 0) {
                       int pair[2] = {3, tag};
                       gmshModelOccRotate(pair, 2, xyz[0], xyz[1], xyz[2], -axis[1], axis[0], 0,
                                          std::atan2(off_z, axis[2]), status.next());
                       if(status.last() != 0) {
                         gmsh_status ignored;
                         gmshModelOccRemove(pair, 2, 1, ignored.next());
                       }
                     }
                     return tag;
                   });
}

BRIX_API res_T brix_addwedge(const double* xyz, const double* dxdydz, const double ltx, brix_geom_T* geom) noexcept
{
  if(!xyz || !dxdydz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {dxdydz[0], dxdydz[1], dxdydz[2], ltx}}, geom, "Can't create wedge !\n",
                   [&](gmsh_status& status) {
                     return gmshModelOccAddWedge(xyz[0], xyz[1], xyz[2], dxdydz[0], dxdydz[1], dxdydz[2], -1, ltx,
                                                 status.next());
                   });
}

BRIX_API res_T brix_addprism(const double* points, const size_t count, const double* extrusion,
                             brix_geom_T* geom) noexcept
{
  double normal[3];
  if(!extrusion || !polygon_face(points, count, normal)) return refuse(invalid_data);
  // An extrusion along the polygon's plane sweeps no volume.
  const double height =
    std::fabs(extrusion[0] * normal[0] + extrusion[1] * normal[1] + extrusion[2] * normal[2]);
  if(!(height >= smallest_size)) return refuse(invalid_data);
  return add_solid({{extrusion[0], extrusion[1], extrusion[2]}}, geom, "Can't create prism !\n",
                   [&](gmsh_status& status) {
                     return swept(points, count, status, [&](int* face, gmsh_list& out, int* ierr) {
                       gmshModelOccExtrude(face, 2, extrusion[0], extrusion[1], extrusion[2], &out.items, &out.count,
                                           nullptr, 0, nullptr, 0, 0, ierr);
                     });
                   });
}

BRIX_API res_T brix_addrevolution(const double* points, const size_t count, const double* xyz, const double* axis,
                                  const double angle, brix_geom_T* geom) noexcept
{
  double normal[3];
  if(!xyz || !axis || !polygon_face(points, count, normal) || !revolvable(points, count, normal, xyz, axis, angle))
    return refuse(invalid_data);
  return add_solid({{}}, geom, "Can't create revolution !\n", [&](gmsh_status& status) {
    return swept(points, count, status, [&](int* face, gmsh_list& out, int* ierr) {
      gmshModelOccRevolve(face, 2, xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], angle, &out.items, &out.count,
                          nullptr, 0, nullptr, 0, 0, ierr);
    });
  });
}

} // extern "C"
