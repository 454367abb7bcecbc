// STL export: which surfaces a file holds, which way they face, and writing them.
#include "brix_internal.h"

#include <vesk/str.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace brix_internal;

namespace {

// A file name built with struct str, released on every path.
class file_name {
public:
  file_name() noexcept { str_init(nullptr, &name_); }
  file_name(const file_name&) = delete;
  file_name& operator=(const file_name&) = delete;
  ~file_name() { str_release(&name_); }
  // "<prefix>.stl"; false when the name cannot be built.
  bool whole(const char* prefix) noexcept
  {
    return str_set(&name_, prefix) == 0 && str_append(&name_, ".stl") == 0;
  }
  // "<prefix>_<index>.stl"; false when the name cannot be built.
  bool split(const char* prefix, const int index) noexcept
  {
    char num[32];
    std::snprintf(num, sizeof num, "%d", index);
    return str_set(&name_, prefix) == 0 && str_append_char(&name_, '_') == 0 && str_append(&name_, num) == 0 &&
           str_append(&name_, ".stl") == 0;
  }
  const char* get() const noexcept { return str_get(&name_); }

private:
  str name_;
};

// The dimension that every pair of an exported handle shares: 2 (surfaces)
// or 3 (volumes); 0 when the handle holds no complete pair, mixes
// dimensions or names entities of another dimension.
int export_dimension(const brix_geom_T geom) noexcept
{
  const size_t ints = sa_size(geom);
  if(ints == 0 || ints % 2 != 0) return 0;
  const int dim = geom[0];
  if(dim != 2 && dim != 3) return 0;
  for(size_t i = 2; i < ints; i += 2)
    if(geom[i] != dim) return 0;
  return dim;
}

// 0 when every entity of geom (all of dimension dim) exists in gmsh's model;
// 1 when one does not (a tag removed or renumbered since, or never made).
// gmsh itself would only warn and write an empty file.
res_T check_entities_exist(const brix_geom_T geom, const int dim, gmsh_status& status) noexcept
{
  gmsh_list model;
  gmshModelGetEntities(&model.items, &model.count, dim, status.next());
  if(status.last() != 0) return status.first_failure();
  // The model's tags, packed into the front of its list and sorted for lookups.
  const size_t n = model.count / 2;
  for(size_t i = 0; i < n; ++i) model.items[i] = model.items[2 * i + 1];
  std::sort(model.items, model.items + n);
  for(size_t i = 1; i < sa_size(geom); i += 2)
    if(!std::binary_search(model.items, model.items + n, geom[i])) return 1;
  return 0;
}

// The surfaces an export writes, by tag, in order: the pairs of geom itself
// when it holds surfaces, otherwise the boundary of its volumes as a whole.
struct export_surfaces {
  int* tags = nullptr;  // stretchy array
  export_surfaces() = default;
  export_surfaces(const export_surfaces&) = delete;
  export_surfaces& operator=(const export_surfaces&) = delete;
  ~export_surfaces() { sa_release(tags); }
  int count() const noexcept { return static_cast<int>(sa_size(tags)); }
};

res_T find_surfaces(const brix_geom_T geom, const int dim, export_surfaces& surfaces, gmsh_status& status) noexcept
{
  gmsh_list boundary;
  const int* pairs = geom;
  size_t ints = sa_size(geom);
  if(dim == 3) {
    boundary_of(geom, boundary, status.next());
    if(status.last() != 0) return status.first_failure();
    pairs = boundary.items;
    ints = boundary.count;
  }
  for(size_t i = 1; i < ints; i += 2) sa_push(surfaces.tags, pairs[i]);
  // Volumes listed twice cancel out of the combined boundary: nothing to write.
  return surfaces.count() > 0 ? 0 : 1;
}

// ---- Which way a surface mesh faces ----

struct vec3 {
  double x, y, z;
  double operator[](const int axis) const noexcept { return axis == 0 ? x : axis == 1 ? y : z; }
};
vec3 operator-(const vec3& a, const vec3& b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator+(const vec3& a, const vec3& b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator*(const double s, const vec3& a) noexcept { return {s * a.x, s * a.y, s * a.z}; }
double dot(const vec3& a, const vec3& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(const vec3& a, const vec3& b) noexcept
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const vec3& a) noexcept { return std::sqrt(dot(a, a)); }

// A triangle's corners in the order of its nodes: its normal, by the right-hand
// rule, is the side an STL facet faces.
struct triangle {
  vec3 a, b, c;
  vec3 normal() const noexcept { return cross(b - a, c - a); }
  vec3 centroid() const noexcept { return (1.0 / 3.0) * (a + b + c); }
};

enum class facing { out, in, unknown };

// What a ray meets on one triangle.
enum class crossing { none, through, graze };

// Möller-Trumbore, with a margin: a ray that passes within `margin` of an
// edge or a corner, lies in the triangle's plane or starts on it is a graze,
// whose count would be a guess.
crossing cross_triangle(const vec3& origin, const vec3& dir, const triangle& t, const double length_margin) noexcept
{
  constexpr double margin = 1e-9;  // barycentric
  const vec3 e1 = t.b - t.a, e2 = t.c - t.a;
  const vec3 p = cross(dir, e2);
  const double det = dot(e1, p);
  const vec3 s = origin - t.a;
  if(std::fabs(det) <= 1e-12 * norm(e1) * norm(e2) * norm(dir)) {
    // Parallel: only a ray in the triangle's own plane can touch it.
    const vec3 n = cross(e1, e2);
    return std::fabs(dot(s, n)) <= length_margin * norm(n) ? crossing::graze : crossing::none;
  }
  const double inv = 1.0 / det;
  const double u = dot(s, p) * inv;
  if(u < -margin || u > 1 + margin) return crossing::none;
  const vec3 q = cross(s, e1);
  const double v = dot(dir, q) * inv;
  if(v < -margin || u + v > 1 + margin) return crossing::none;
  const double distance = dot(e2, q) * inv * norm(dir);
  if(distance < -length_margin) return crossing::none;
  if(distance <= length_margin || u < margin || v < margin || u + v > 1 - margin) return crossing::graze;
  return crossing::through;
}

// An axis-aligned box, grown point by point.
struct bounds {
  vec3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  void add(const vec3& p) noexcept
  {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Whether the ray from origin along dir comes within margin of the box.
  bool met_by(const vec3& origin, const vec3& dir, const double margin) const noexcept
  {
    double near = -HUGE_VAL, far = HUGE_VAL;
    for(int a = 0; a < 3; ++a) {
      const double o = origin[a], d = dir[a], l = lo[a] - margin, h = hi[a] + margin;
      if(d == 0) {
        if(o < l || o > h) return false;
        continue;
      }
      const double t1 = (l - o) / d, t2 = (h - o) / d;
      near = std::max(near, std::min(t1, t2));
      far = std::min(far, std::max(t1, t2));
    }
    return near <= far && far >= 0;
  }
};

// The triangles of the exported surfaces, surface after surface.
class surface_mesh {
public:
  surface_mesh() = default;
  surface_mesh(const surface_mesh&) = delete;
  surface_mesh& operator=(const surface_mesh&) = delete;
  ~surface_mesh()
  {
    sa_release(triangles_);
    sa_release(nodes_);
    sa_release(first_);
    sa_release(bounds_);
  }

  // Reads the 3-node triangles of every surface from gmsh's mesh, corner by
  // corner: the node of each and where it is. 1 when a surface has none:
  // its file would hold no facet.
  res_T read(const export_surfaces& surfaces, gmsh_status& status) noexcept
  {
    constexpr int three_node_triangle = 2;  // gmsh's element type
    for(int i = 0; i < surfaces.count(); ++i) {
      // The nodes of each triangle in turn, with their coordinates.
      gmsh_array<size_t> corners;
      gmsh_array<double> coords, parametric;
      gmshModelMeshGetNodesByElementType(three_node_triangle, &corners.items, &corners.count, &coords.items,
                                         &coords.count, &parametric.items, &parametric.count, surfaces.tags[i], 0,
                                         status.next());
      if(status.last() != 0) return status.first_failure();
      if(corners.count == 0 || corners.count % 3 != 0 || coords.count != 3 * corners.count) return 1;
      sa_push(first_, sa_size(triangles_));
      for(size_t c = 0; c < corners.count; ++c) sa_push(nodes_, corners.items[c]);
      bounds box;
      for(size_t c = 0; c < coords.count; c += 9) {
        const double* p = coords.items + c;
        const triangle t = {{p[0], p[1], p[2]}, {p[3], p[4], p[5]}, {p[6], p[7], p[8]}};
        sa_push(triangles_, t);
        box.add(t.a), box.add(t.b), box.add(t.c);
        all_.add(t.a), all_.add(t.b), all_.add(t.c);
      }
      sa_push(bounds_, box);
    }
    sa_push(first_, sa_size(triangles_));
    return 0;
  }

  // The nodes of surface s's triangles, three per triangle in corner order;
  // count is set to their number.
  size_t* nodes_of(const size_t s, size_t& count) noexcept
  {
    count = 3 * (first_[s + 1] - first_[s]);
    return nodes_ + 3 * first_[s];
  }

  // Which way surface s faces the region that all the triangles enclose.
  facing facing_of(const size_t s) const noexcept
  {
    const double margin = 1e-9 * norm(all_.hi - all_.lo);
    const facing f = facing_on_bounding_box(s, margin);
    return f != facing::unknown ? f : facing_by_ray(s, margin);
  }

private:
  size_t surfaces() const noexcept { return sa_size(bounds_); }

  // A flat surface on a face of the box around all the triangles faces out
  // when it faces away from the box: the region is all on the inner side.
  // This settles boxes and grids of them without a ray.
  facing facing_on_bounding_box(const size_t s, const double margin) const noexcept
  {
    const bounds& box = bounds_[s];
    for(int a = 0; a < 3; ++a) {
      if(box.hi[a] - box.lo[a] > margin) continue;  // not flat across this axis
      const int side = box.hi[a] >= all_.hi[a] - margin ? 1 : box.lo[a] <= all_.lo[a] + margin ? -1 : 0;
      if(side == 0) continue;
      double along = 0;  // the facets' normals summed along the axis
      for(size_t i = first_[s]; i < first_[s + 1]; ++i) along += triangles_[i].normal()[a];
      if(along != 0) return (along > 0) == (side > 0) ? facing::out : facing::in;
    }
    return facing::unknown;
  }

  // A ray from inside one triangle of surface s, to the side its facets
  // face, crosses the surfaces an odd number of times when that side is
  // inside the region they enclose. Rays that graze an edge (likely on
  // the regular meshes of flat faces) are tried again from other triangles,
  // then tilted.
  facing facing_by_ray(const size_t s, const double margin) const noexcept
  {
    const size_t first = first_[s], count = first_[s + 1] - first_[s];
    constexpr int attempts = 8;
    for(int attempt = 0; attempt < attempts; ++attempt) {
      const size_t start = first + (attempt == 0 ? best_triangle(s) - first : (attempt * 7919u) % count);
      const vec3 n = triangles_[start].normal();
      const double length = norm(n);
      if(length == 0) continue;
      const vec3 tilt = {0.0531, -0.0377, 0.0619};  // small, so the ray keeps to the facet's side
      const vec3 dir = attempt < attempts / 2 ? n : n + length * tilt;
      const vec3 origin = triangles_[start].centroid();
      size_t crossings = 0;
      bool grazed = false;
      for(size_t other = 0; other < surfaces() && !grazed; ++other) {
        if(!bounds_[other].met_by(origin, dir, margin)) continue;
        for(size_t i = first_[other]; i < first_[other + 1] && !grazed; ++i) {
          if(i == start) continue;
          const crossing c = cross_triangle(origin, dir, triangles_[i], margin);
          crossings += c == crossing::through;
          grazed = c == crossing::graze;
        }
      }
      if(!grazed) return crossings % 2 ? facing::in : facing::out;
    }
    return facing::unknown;
  }

  // The triangle of surface s with the largest inscribed circle: its centroid
  // is farthest from the edges that rays could graze.
  size_t best_triangle(const size_t s) const noexcept
  {
    size_t best = first_[s];
    double best_radius = -1;
    for(size_t i = first_[s]; i < first_[s + 1]; ++i) {
      const triangle& t = triangles_[i];
      const double perimeter = norm(t.b - t.a) + norm(t.c - t.b) + norm(t.a - t.c);
      const double radius = perimeter > 0 ? norm(t.normal()) / perimeter : 0;
      if(radius > best_radius) {
        best_radius = radius;
        best = i;
      }
    }
    return best;
  }

  triangle* triangles_ = nullptr;  // stretchy array
  size_t* nodes_ = nullptr;        // stretchy array: the node of each triangle's corners
  size_t* first_ = nullptr;        // stretchy array: surface s is triangles [first_[s], first_[s + 1])
  bounds* bounds_ = nullptr;       // stretchy array: the box around each surface
  bounds all_;                     // the box around every triangle
};

// Asks gmsh to orient each volume of geom outward; stops at the first failure.
void set_outward_orientation(const brix_geom_T geom, gmsh_status& status) noexcept
{
  const int volumes = static_cast<int>(sa_size(geom) / 2);
  for(int i = 0; i < volumes && status.last() == 0; ++i)
    gmshModelMeshSetOutwardOrientation(geom[2 * i + 1], status.next());
}

// Stand-ins for surfaces whose facets face into their volumes: discrete
// surfaces holding the same triangles, on the same nodes, each with two
// corners swapped, so that a file written from them faces out. remove()
// takes them out of the model again, which then holds exactly the mesh it
// had. gmsh before 4.9 cannot turn a surface's own mesh without meshing it
// again, which would replace the caller's mesh.
class turned_surfaces {
public:
  turned_surfaces() = default;
  turned_surfaces(const turned_surfaces&) = delete;
  turned_surfaces& operator=(const turned_surfaces&) = delete;
  ~turned_surfaces() { sa_release(pairs_); }

  // The tag of a new stand-in holding the triangles on these nodes (three
  // per triangle, count in all), or 0 on a gmsh failure. Turns the triangles
  // it is given: their second and third corners change places.
  int add(size_t* nodes, const size_t count, gmsh_status& status) noexcept
  {
    constexpr int three_node_triangle = 2;  // gmsh's element type
    for(size_t corner = 0; corner + 2 < count; corner += 3) std::swap(nodes[corner + 1], nodes[corner + 2]);
    const int stand_in = gmshModelAddDiscreteEntity(2, -1, nullptr, 0, status.next());
    if(status.last() != 0) return 0;
    // Kept before its triangles are added, so that it is removed also when that fails.
    sa_push(pairs_, 2);
    sa_push(pairs_, stand_in);
    // No element tags: gmsh numbers the new triangles itself.
    gmshModelMeshAddElementsByType(stand_in, three_node_triangle, nullptr, 0, nodes, count, status.next());
    return status.last() == 0 ? stand_in : 0;
  }

  // Removes every stand-in with its triangles; the nodes are other surfaces'.
  void remove(gmsh_status& status) noexcept
  {
    if(sa_size(pairs_)) gmshModelRemoveEntities(pairs_, sa_size(pairs_), 0, status.next());
    sa_clear(pairs_);
  }

private:
  int* pairs_ = nullptr;  // stretchy array of (2, tag) pairs
};

// Makes every exported surface face out of the volumes of geom. Since gmsh
// 4.9 the orientation call turns the existing mesh. Before, it only
// constrains the next meshing: a surface whose facets face in (the wall of a
// cavity, the interface of a fragment seen from its neighbour) is written
// from a turned stand-in instead, and the mesh is left as it is.
res_T orient_outward(const brix_geom_T geom, export_surfaces& surfaces, surface_mesh& mesh,
                     turned_surfaces& turned, gmsh_status& status) noexcept
{
  if(gmsh_compat::orientation_turns_mesh) {
    set_outward_orientation(geom, status);
    return status.first_failure();
  }
  // Where no ray could tell (never seen), the facets are written as gmsh made them.
  for(int i = 0; i < surfaces.count(); ++i) {
    if(mesh.facing_of(static_cast<size_t>(i)) != facing::in) continue;
    size_t count = 0;
    size_t* nodes = mesh.nodes_of(static_cast<size_t>(i), count);
    const int stand_in = turned.add(nodes, count, status);
    if(!stand_in) return status.first_failure();
    surfaces.tags[i] = stand_in;
  }
  return 0;
}

// Everything an export settles before it writes: the handle names existing
// surfaces or volumes of one dimension, there is something to write, every
// surface is meshed, and volumes' surfaces face out. Nothing is written and
// no group is made when this fails; stand-ins made so far are in turned.
res_T prepare_export(const brix_geom_T geom, const int dim, export_surfaces& surfaces, turned_surfaces& turned,
                     gmsh_status& status) noexcept
{
  res_T res = check_entities_exist(geom, dim, status);
  if(!res) res = find_surfaces(geom, dim, surfaces, status);
  if(res) return res;
  surface_mesh mesh;
  res = mesh.read(surfaces, status);
  if(!res && dim == 3) res = orient_outward(geom, surfaces, mesh, turned, status);
  return res;
}

// Writes the surfaces with the given tags into one file through a temporary
// physical group, which is removed again also when the write fails.
// file_name() is asked once the group exists and gives the file's name, or
// null when it cannot be built, which fails the sequence with 1 before
// anything is written.
template<class FileName>
void write_group(int* tags, const size_t tags_n, gmsh_status& status, FileName file_name) noexcept
{
  const int group = gmshModelAddPhysicalGroup(2, tags, tags_n, -1, status.next());
  if(status.last() != 0) return;
  const char* file = file_name();
  if(file) gmshWrite(file, status.next());
  else status.fail(1);
  int dimtag[2] = {2, group};
  gmshModelRemovePhysicalGroups(dimtag, 2, status.next());
}

} // namespace

extern "C" {

BRIX_API res_T brix_stl_export(const brix_geom_T geom, const char* prefix) noexcept
{
  const int dim = export_dimension(geom);
  if(!dim || !names_a_file(prefix) || !model_open()) return 1;
  file_name name;
  if(!name.whole(prefix)) return 1;
  gmsh_status status;
  export_surfaces surfaces;
  turned_surfaces turned;
  const res_T res = prepare_export(geom, dim, surfaces, turned, status);
  if(!res) write_group(surfaces.tags, sa_size(surfaces.tags), status, [&] { return name.get(); });
  turned.remove(status);
  return res ? res : status.first_failure();
}

BRIX_API res_T brix_stl_export_split(const brix_geom_T geom, const char* prefix) noexcept
{
  const int dim = export_dimension(geom);
  if(!dim || !names_a_file(prefix) || !model_open()) return 1;
  gmsh_status status;
  export_surfaces surfaces;
  turned_surfaces turned;
  const res_T res = prepare_export(geom, dim, surfaces, turned, status);
  for(int i = 0; !res && i < surfaces.count() && status.first_failure() == 0; ++i) {
    file_name name;
    write_group(&surfaces.tags[i], 1, status, [&] { return name.split(prefix, i) ? name.get() : nullptr; });
  }
  turned.remove(status);
  return res ? res : status.first_failure();
}

} // extern "C"
