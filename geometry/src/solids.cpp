// Solids: boxes, cylinders, spheres, cones, tori, wedges, and planar
// polygons extruded along a vector or revolved about an axis, each a new volume.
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

// ---- Vectors ---------------------------------------------------------------

struct vec {
  double x, y, z;
};
vec operator-(const vec& a, const vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator+(const vec& a, const vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator*(const vec& a, const double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const vec& a, const vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(const vec& a, const vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const vec& a) { return std::sqrt(dot(a, a)); }
vec at(const double* v) { return {v[0], v[1], v[2]}; }

// ---- Planar polygons -----------------------------------------------------------

// Distances this close count as 0: OCC's own confusion distance.
constexpr double confusion = 1e-7;

// A closed polygon of count points (x y z each) that gmsh can turn into a
// face: coordinates within the bounds, edges of at least the smallest
// size, an area gmsh can tell from 0 (collinear points would make a solid
// of zero volume), and no edge meeting another except its two neighbours
// at their shared corners (a crossing polygon aborts gmsh's meshing).
// Whether the points lie in one plane is gmsh's to judge. normal receives
// the unit normal by the right-hand rule.
bool valid_polygon(const double* points, const size_t count, vec& normal) noexcept
{
  if(!points || count < 3) return false;
  for(size_t i = 0; i < 3 * count; ++i)
    if(!(std::fabs(points[i]) <= largest_length)) return false;
  auto p = [&](const size_t i) { return at(points + 3 * (i % count)); };
  vec twice_area{0, 0, 0};  // Newell's normal, about the first point for precision
  for(size_t i = 0; i < count; ++i) {
    if(!(length(p(i + 1) - p(i)) >= smallest_size)) return false;
    twice_area = twice_area + cross(p(i) - p(0), p(i + 1) - p(0));
  }
  const double area = length(twice_area) / 2;
  if(!(area >= smallest_size * smallest_size)) return false;
  normal = twice_area * (1 / (2 * area));

  // In the plane of the two coordinates that the normal leaves largest.
  const double n[3] = {std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
  const int drop = n[0] >= n[1] && n[0] >= n[2] ? 0 : n[1] >= n[2] ? 1 : 2;
  auto u = [&](const size_t i) { return points[3 * (i % count) + (drop + 1) % 3]; };
  auto v = [&](const size_t i) { return points[3 * (i % count) + (drop + 2) % 3]; };
  // Which side of a->b the point c is on: > 0 left, < 0 right, 0 on the line.
  auto side = [&](size_t a, size_t b, size_t c) {
    const double s = (u(b) - u(a)) * (v(c) - v(a)) - (v(b) - v(a)) * (u(c) - u(a));
    return (s > 0) - (s < 0);
  };
  auto within = [&](size_t a, size_t b, size_t c) {  // c, on the line a-b, between a and b
    return std::fmin(u(a), u(b)) <= u(c) && u(c) <= std::fmax(u(a), u(b)) && std::fmin(v(a), v(b)) <= v(c) &&
           v(c) <= std::fmax(v(a), v(b));
  };
  auto meet = [&](size_t a, size_t b, size_t c, size_t d) {  // segments a-b and c-d share a point
    const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    if(s1 * s2 < 0 && s3 * s4 < 0) return true;
    return (s1 == 0 && within(a, b, c)) || (s2 == 0 && within(a, b, d)) || (s3 == 0 && within(c, d, a)) ||
           (s4 == 0 && within(c, d, b));
  };
  for(size_t i = 0; i < count; ++i) {
    // A neighbour folding back onto an edge.
    if(side(i, i + 1, i + 2) == 0 && (within(i, i + 1, i + 2) || within(i + 1, i + 2, i))) return false;
    for(size_t j = i + 2; j < count; ++j) {
      if(i == 0 && j == count - 1) continue;  // neighbours through the closing edge
      if(meet(i, i + 1, j, j + 1)) return false;
    }
  }
  return true;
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
  const double height = length(at(axis));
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
  const double reach = length(at(axis));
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
  vec normal;
  if(!extrusion || !valid_polygon(points, count, normal)) return refuse(invalid_data);
  // An extrusion along the polygon's plane sweeps no volume.
  const double height = std::fabs(dot(at(extrusion), normal));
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
  vec normal;
  if(!xyz || !axis || !valid_polygon(points, count, normal)) return refuse(invalid_data);
  if(!numbers{{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}}.valid()) return refuse(invalid_data);
  // Beyond a full turn gmsh silently wraps the angle; 0 sweeps nothing.
  if(!(angle != 0 && std::fabs(angle) <= two_pi)) return refuse(invalid_data);
  const double axis_length = length(at(axis));
  if(!(axis_length >= smallest_size)) return refuse(invalid_data);
  const vec origin = at(xyz), along = at(axis) * (1 / axis_length);
  const vec across = cross(normal, along);  // in the plane, away from the axis
  // The axis lies in the polygon's plane: at its point and as far along it
  // as the polygon reaches. Off the plane the sweep crosses itself or, across
  // it, encloses nothing.
  double reach = 0;
  for(size_t i = 0; i < count; ++i) reach = std::fmax(reach, length(at(points + 3 * i) - origin));
  const vec point = at(points);
  if(!(std::fabs(dot(origin - point, normal)) <= confusion) ||
     !(std::fabs(dot(origin + along * reach - point, normal)) <= confusion))
    return refuse(invalid_data);
  // The polygon on one side of the axis (a crossing sweep overlaps itself),
  // each corner on the axis or at least the smallest size away from it.
  int sides = 0;
  for(size_t i = 0; i < count; ++i) {
    const double d = dot(at(points + 3 * i) - origin, across);
    if(std::fabs(d) <= confusion) continue;
    if(std::fabs(d) < smallest_size) return refuse(invalid_data);
    sides |= d > 0 ? 1 : 2;
  }
  if(sides == 3) return refuse(invalid_data);
  // An edge from the axis that is not square to it sweeps a cone's apex,
  // where gmsh's meshing never finishes or aborts.
  for(size_t i = 0; i < count; ++i) {
    const vec a = at(points + 3 * i), b = at(points + 3 * ((i + 1) % count));
    const bool a_on = std::fabs(dot(a - origin, across)) <= confusion;
    const bool b_on = std::fabs(dot(b - origin, across)) <= confusion;
    if(a_on != b_on && !(std::fabs(dot(b - a, along)) <= confusion)) return refuse(invalid_data);
  }
  return add_solid({{}}, geom, "Can't create revolution !\n", [&](gmsh_status& status) {
    return swept(points, count, status, [&](int* face, gmsh_list& out, int* ierr) {
      gmshModelOccRevolve(face, 2, xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], angle, &out.items, &out.count,
                          nullptr, 0, nullptr, 0, 0, ierr);
    });
  });
}

} // extern "C"
