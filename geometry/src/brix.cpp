// brix: the modelling layer over gmsh's flat C interface.
//
// Every gmsh call reports through a status variable that gmsh resets to 0 on
// entry, so a sequence of calls keeps its first failure in gmsh_status; the
// lists gmsh returns are owned by RAII holders and freed on every path.
#include "brix.h"

#include <vesk/str.h>

#include "gmsh_compat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// Before the first gmshInitialize of a process gmsh ignores every call and
// reports success, so brix refuses to call it unless its model is open.
enum class model_state {
  closed,      // never opened, or released
  incomplete,  // gmsh initialised, but brix_init failed: only brix_release may run
  open,
};
model_state g_model = model_state::closed;

bool model_open() noexcept
{
  return g_model == model_state::open;
}

void report(const char* message) noexcept
{
  std::fputs(message, stderr);
}

// The status of a sequence of gmsh calls. next() hands each call a fresh
// status variable; the first failure is kept, so a later success cannot hide it.
class gmsh_status {
public:
  int* next() noexcept
  {
    keep_failure();
    ierr_ = 0;
    return &ierr_;
  }
  // Status of the latest call.
  int last() const noexcept { return ierr_; }
  // First nonzero status of the sequence, or 0.
  int first_failure() noexcept
  {
    keep_failure();
    return first_;
  }
  // Records a failure of brix's own within the sequence (a file name that
  // cannot be built), kept like gmsh's.
  void fail(const int res) noexcept
  {
    keep_failure();
    ierr_ = res;
    keep_failure();
  }

private:
  void keep_failure() noexcept
  {
    if(!first_) first_ = ierr_;
  }
  int ierr_ = 0;
  int first_ = 0;
};

// An array returned by gmsh: malloc'ed by gmsh, freed here.
template<class T>
struct gmsh_array {
  T* items = nullptr;
  size_t count = 0;  // items
  gmsh_array() = default;
  gmsh_array(const gmsh_array&) = delete;
  gmsh_array& operator=(const gmsh_array&) = delete;
  ~gmsh_array() { std::free(items); }
};

// A dimension/tag list: count is in ints, two per pair.
using gmsh_list = gmsh_array<int>;

// Appends the ints of list to the handle variable, in order; the handle
// may be created or move. The one way output handles are filled.
void append_list(brix_geom_T* handle, const int* list, const size_t ints) noexcept
{
  const int n = static_cast<int>(ints);
  for(int i = 0; i < n; ++i) sa_push(*handle, list[i]);
}

// What gmsh's boolean operations return: the result pairs, and a map from
// each input pair to the pairs it became, which brix does not read. Every
// array of the map, each entry's included, is malloc'ed by gmsh.
struct gmsh_boolean_result {
  gmsh_list pairs;
  int** map = nullptr;
  size_t* map_n = nullptr;
  size_t map_nn = 0;
  gmsh_boolean_result() = default;
  gmsh_boolean_result(const gmsh_boolean_result&) = delete;
  gmsh_boolean_result& operator=(const gmsh_boolean_result&) = delete;
  ~gmsh_boolean_result()
  {
    if(map)
      for(size_t i = 0; i < map_nn; ++i) std::free(map[i]);
    std::free(map_n);
    std::free(map);
  }
};

// gmshModelOccFuse, Cut, Intersect and Fragment share this signature.
using gmsh_boolean = void (*)(int*, size_t, int*, size_t, int**, size_t*, int***, size_t**, size_t*, int, int,
                              int, int*);

// Runs a boolean operation of object and tool lists (counts in ints); gmsh
// chooses the new tags and removes both inputs or neither.
void run_boolean(gmsh_boolean operation, int* object, size_t object_n, int* tool, size_t tool_n,
                 const int remove, gmsh_boolean_result& result, int* ierr) noexcept
{
  operation(object, object_n, tool, tool_n, &result.pairs.items, &result.pairs.count, &result.map,
            &result.map_n, &result.map_nn, -1, remove, remove, ierr);
}

// The entities bounding geom as a whole, unoriented, one dimension down.
void boundary_of(const brix_geom_T geom, gmsh_list& boundary, int* ierr) noexcept
{
  gmshModelGetBoundary(geom, sa_size(geom), &boundary.items, &boundary.count, 1, 0, 0, ierr);
}

// Writes message and returns 1: a refused argument or a closed model.
res_T refuse(const char* message) noexcept
{
  report(message);
  return 1;
}

constexpr const char* invalid_data = "Invalid data !\n";

// The numbers gmsh can mesh in double precision. Measured on gmsh 4.8: NaN
// and infinities abort the process; from a size of 1e6 a sphere's surface
// mesh comes out empty, from 1e9 a cylinder never finishes meshing, from 1e14
// away from the origin a unit box loses its facets; below 1e-6 a sphere
// aborts the meshing and a cylinder never finishes. One decade of margin on
// each side.
constexpr double largest_length = 1e5;  // coordinates, extents, radii, axes, translations
constexpr double smallest_size = 1e-5;  // nonzero extents, radii and heights

// What a solid or a transformation is given, checked before gmsh sees it.
struct numbers {
  std::initializer_list<double> lengths;    // finite, within largest_length
  std::initializer_list<double> sizes = {};  // lengths too; 0 (gmsh decides), or at least smallest_size
  std::initializer_list<double> angles = {};  // finite
  bool valid() const noexcept
  {
    for(const double length : lengths)
      if(!(std::fabs(length) <= largest_length)) return false;  // NaN fails too
    for(const double size : sizes)
      if(!(std::fabs(size) <= largest_length) || (size != 0 && std::fabs(size) < smallest_size)) return false;
    for(const double angle : angles)
      if(!std::isfinite(angle)) return false;
    return true;
  }
};

// The first failure of a sequence of gmsh calls, reported with the
// operation's message, or 0.
res_T report_first_failure(gmsh_status& status, const char* failure) noexcept
{
  const res_T res = status.first_failure();
  if(res) report(failure);
  return res;
}

// Ends an operation that fills *out: reports the first failure, or appends
// the result pairs. *out is untouched on failure.
res_T hand_back(gmsh_status& status, const gmsh_list& result, brix_geom_T* out, const char* failure) noexcept
{
  const res_T res = report_first_failure(status, failure);
  if(res == 0) append_list(out, result.items, result.count);
  return res;
}

// The common steps of the solids: the caller has tested its pointers;
// create(ierr) asks gmsh for the solid and returns its tag.
template<class Create>
res_T add_solid(const numbers& given, brix_geom_T* geom, const char* failure, Create create) noexcept
{
  if(!geom || !given.valid()) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  const int tag = create(status.next());
  const res_T res = report_first_failure(status, failure);
  if(res) return res;
  // Replace, not extend: the old array stays with whoever else holds it.
  *geom = BRIX_GEOM_NULL;
  sa_push(*geom, 3);
  sa_push(*geom, tag);
  return 0;
}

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

// ---- STL export helpers ----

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

// Options that make conformal surface meshes fit for STL export: one STL
// solid per physical surface, sizes driven by curvature only.
struct mesh_option {
  const char* name;
  double value;
};
constexpr mesh_option mesh_options[] = {
  {"Mesh.StlOneSolidPerSurface", 2},
  {"Mesh.MeshSizeFromPoints", 0},
  {"Mesh.MeshSizeFromCurvature", 1},
  {"Mesh.MinimumElementsPerTwoPi", 36},
  {"Mesh.MeshSizeExtendFromBoundary", 0},
};

} // namespace

extern "C" {

// ---- Model lifecycle ---------------------------------------------------------

BRIX_API res_T brix_init(void) noexcept
{
  constexpr const char* failure = "Can't initialize gmsh !\n";
  // gmsh initialised twice would add a second empty model and make it
  // current, leaving every entity made so far out of reach.
  if(g_model != model_state::closed) return refuse(failure);
  gmsh_status status;
  gmsh_compat::initialize(status.next());
  gmshModelAdd("model", status.next());
  for(const mesh_option& option : mesh_options)
    gmshOptionSetNumber(option.name, option.value, status.next());

  const res_T res = report_first_failure(status, failure);
  g_model = res ? model_state::incomplete : model_state::open;
  return res;
}

BRIX_API res_T brix_release(void) noexcept
{
  constexpr const char* failure = "Can't release gmsh !\n";
  if(g_model == model_state::closed) return refuse(failure);
  gmsh_status status;
  gmshFinalize(status.next());
  g_model = model_state::closed;
  return report_first_failure(status, failure);
}

BRIX_API res_T brix_synchronize(void) noexcept
{
  if(!model_open()) return 1;
  gmsh_status status;
  gmshModelOccSynchronize(status.next());
  return status.first_failure();
}

BRIX_API res_T brix_run_ui(void) noexcept
{
  if(!model_open()) return 1;
  gmsh_status status;
  gmshFltkRun(status.next());
  return status.first_failure();
}

BRIX_API res_T brix_concat(brix_geom_T* geom1, const brix_geom_T geom2) noexcept
{
  if(!geom2) return refuse("Can't concat \n");
  if(!geom1) return refuse(invalid_data);
  if(geom2 != *geom1) {
    append_list(geom1, geom2, sa_size(geom2));
    return 0;
  }
  // Appending a handle to itself: the source would move while it is read, so
  // append from a copy.
  brix_geom_T copy = BRIX_GEOM_NULL;
  append_list(&copy, geom2, sa_size(geom2));
  append_list(geom1, copy, sa_size(copy));
  brix_geom_release(copy);
  return 0;
}

BRIX_API res_T brix_conformal_mesh(void) noexcept
{
  if(!model_open()) return 1;
  gmsh_status status;
  gmsh_list volumes;
  gmshModelOccSynchronize(status.next());
  gmshModelOccGetEntities(&volumes.items, &volumes.count, 3, status.next());
  // Only two or more volumes can touch or overlap.
  if(status.last() == 0 && volumes.count > 2) gmshModelOccRemoveAllDuplicates(status.next());
  gmshModelOccSynchronize(status.next());
  gmshModelMeshGenerate(2, status.next());
  return status.first_failure();
}

// ---- Solids ------------------------------------------------------------------

BRIX_API res_T brix_addbox(const double* xyz, const double* dxdydz, brix_geom_T* geom) noexcept
{
  if(!xyz || !dxdydz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {dxdydz[0], dxdydz[1], dxdydz[2]}}, geom, "Can't create box !\n",
                   [&](int* ierr) {
                     return gmshModelOccAddBox(xyz[0], xyz[1], xyz[2], dxdydz[0], dxdydz[1], dxdydz[2], -1, ierr);
                   });
}

BRIX_API res_T brix_addcylinder(const double* xyz, const double* axis, const double rad, const double angle,
                                brix_geom_T* geom) noexcept
{
  if(!xyz || !axis) return refuse(invalid_data);
  const double height = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  return add_solid({{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}, {rad, height}, {angle}}, geom,
                   "Can't create cylinder !\n", [&](int* ierr) {
                     return gmshModelOccAddCylinder(xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], rad, -1,
                                                    angle, ierr);
                   });
}

BRIX_API res_T brix_addsphere(const double* xyz, const double rad, brix_geom_T* geom) noexcept
{
  // Latitudes from -pi/2 to pi/2 and a full turn of longitude: a whole sphere.
  constexpr double half_pi = 1.5707963267948966;
  constexpr double two_pi = 6.283185307179586;
  if(!xyz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {rad}}, geom, "Can't create sphere !\n", [&](int* ierr) {
    return gmshModelOccAddSphere(xyz[0], xyz[1], xyz[2], rad, -1, -half_pi, half_pi, two_pi, ierr);
  });
}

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

// ---- STL export -------------------------------------------------------------------

BRIX_API res_T brix_stl_export(const brix_geom_T geom, const char* prefix) noexcept
{
  const int dim = export_dimension(geom);
  if(!dim || !prefix || !model_open()) return 1;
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
  if(!dim || !prefix || !model_open()) return 1;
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
