// brix: the modelling layer over gmsh's flat C interface.
//
// Every gmsh call reports through a status variable that gmsh resets to 0 on
// entry, so a sequence of calls keeps its first failure in gmsh_status; the
// lists gmsh returns are owned by RAII holders and freed on every path.
#include "brix.h"

#include <vesk/str.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

extern "C" {
#include <gmshc.h>
}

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

private:
  void keep_failure() noexcept
  {
    if(!first_) first_ = ierr_;
  }
  int ierr_ = 0;
  int first_ = 0;
};

// A dimension/tag list returned by gmsh: malloc'ed by gmsh, freed here.
struct gmsh_list {
  int* items = nullptr;
  size_t count = 0;  // ints
  gmsh_list() = default;
  gmsh_list(const gmsh_list&) = delete;
  gmsh_list& operator=(const gmsh_list&) = delete;
  ~gmsh_list() { std::free(items); }
};

// Appends count ints of list to the handle variable, in order; the handle
// may be created or move. The one way output handles are filled.
void append_list(brix_geom_T* handle, const int* list, const size_t count) noexcept
{
  const int n = static_cast<int>(count);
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

// gmsh 4.8 aborts inside its spatial index on NaN or infinite coordinates.
bool finite(std::initializer_list<double> numbers) noexcept
{
  for(const double number : numbers)
    if(!std::isfinite(number)) return false;
  return true;
}

// The first failure of a sequence of gmsh calls, reported with the
// operation's message, or 0.
res_T reported(gmsh_status& status, const char* failure) noexcept
{
  const res_T res = status.first_failure();
  if(res) report(failure);
  return res;
}

// Ends an operation that fills *out: reports the first failure, or appends
// the result pairs. *out is untouched on failure.
res_T hand_back(gmsh_status& status, const gmsh_list& result, brix_geom_T* out, const char* failure) noexcept
{
  const res_T res = reported(status, failure);
  if(res == 0) append_list(out, result.items, result.count);
  return res;
}

// The common steps of the solids: the caller has tested its pointers;
// create(ierr) asks gmsh for the solid and returns its tag.
template<class Create>
res_T add_solid(std::initializer_list<double> numbers, brix_geom_T* geom, const char* failure,
                Create create) noexcept
{
  if(!geom || !finite(numbers)) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  const int tag = create(status.next());
  const res_T res = reported(status, failure);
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
res_T transform(std::initializer_list<double> numbers, const char* failure, Move move) noexcept
{
  if(!finite(numbers)) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  move(status.next());
  return reported(status, failure);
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

// Surface tags gathered for a physical group, released on every path.
struct tag_array {
  int* items = nullptr;
  tag_array() = default;
  tag_array(const tag_array&) = delete;
  tag_array& operator=(const tag_array&) = delete;
  ~tag_array() { sa_release(items); }
};

// The surfaces an export writes: the pairs of geom itself when it holds
// surfaces, otherwise the boundary of its volumes, each oriented outward
// first so that the normals of a closed solid point out of it.
struct export_surfaces {
  const int* pairs = nullptr;
  int count = 0;  // pairs
  gmsh_list boundary;
};

void find_surfaces(const brix_geom_T geom, export_surfaces& surfaces, gmsh_status& status) noexcept
{
  const int pairs = static_cast<int>(sa_size(geom) / 2);
  if(geom[0] == 2) {
    surfaces.pairs = geom;
    surfaces.count = pairs;
    return;
  }
  for(int i = 0; i < pairs && status.last() == 0; ++i)
    gmshModelMeshSetOutwardOrientation(geom[2 * i + 1], status.next());
#if GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR < 9
  // Before 4.9 the orientation only constrains the next meshing and leaves an
  // existing mesh as it is (a cavity would come out inside-out): mesh again.
  if(status.last() == 0) gmshModelMeshGenerate(2, status.next());
#endif
  if(status.last() == 0) boundary_of(geom, surfaces.boundary, status.next());
  surfaces.pairs = surfaces.boundary.items;
  surfaces.count = static_cast<int>(surfaces.boundary.count / 2);
}

// Writes the surfaces with the given tags into one file through a temporary
// physical group, which is removed again also when the write fails.
// file_name() is asked once the group exists and gives the file's name, or
// null when it cannot be built; returns false then, having written nothing.
template<class FileName>
bool write_group(int* tags, const size_t tags_n, gmsh_status& status, FileName file_name) noexcept
{
  const int group = gmshModelAddPhysicalGroup(2, tags, tags_n, -1, status.next());
  if(status.last() != 0) return true;
  const char* file = file_name();
  if(file) gmshWrite(file, status.next());
  int dimtag[2] = {2, group};
  gmshModelRemovePhysicalGroups(dimtag, 2, status.next());
  return file != nullptr;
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
  gmsh_status status;
#if GMSH_API_VERSION_MAJOR > 4 || (GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR >= 9)
  gmshInitialize(0, nullptr, 1, 0, status.next());
#else
  gmshInitialize(0, nullptr, 1, status.next());
#endif
  gmshModelAdd("model", status.next());
  for(const mesh_option& option : mesh_options)
    gmshOptionSetNumber(option.name, option.value, status.next());

  const res_T res = reported(status, "Can't initialize gmsh !\n");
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
  return reported(status, failure);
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
  return add_solid({xyz[0], xyz[1], xyz[2], dxdydz[0], dxdydz[1], dxdydz[2]}, geom, "Can't create box !\n",
                   [&](int* ierr) {
                     return gmshModelOccAddBox(xyz[0], xyz[1], xyz[2], dxdydz[0], dxdydz[1], dxdydz[2], -1, ierr);
                   });
}

BRIX_API res_T brix_addcylinder(const double* xyz, const double* axis, const double rad, const double angle,
                                brix_geom_T* geom) noexcept
{
  if(!xyz || !axis) return refuse(invalid_data);
  return add_solid({xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], rad, angle}, geom,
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
  return add_solid({xyz[0], xyz[1], xyz[2], rad}, geom, "Can't create sphere !\n", [&](int* ierr) {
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
  return reported(status, failure);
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
  return transform({dxdydz[0], dxdydz[1], dxdydz[2]}, "Translation not possible !\n", [&](int* ierr) {
    gmshModelOccTranslate(geom, sa_size(geom), dxdydz[0], dxdydz[1], dxdydz[2], ierr);
  });
}

BRIX_API res_T brix_rotate(brix_geom_T geom, const double* pt, const double* axis, const double angle) noexcept
{
  if(!geom || !pt || !axis) return refuse(invalid_data);
  return transform({pt[0], pt[1], pt[2], axis[0], axis[1], axis[2], angle}, "Rotation not possible !\n",
                   [&](int* ierr) {
                     gmshModelOccRotate(geom, sa_size(geom), pt[0], pt[1], pt[2], axis[0], axis[1], axis[2], angle,
                                        ierr);
                   });
}

// ---- STL export -------------------------------------------------------------------

BRIX_API res_T brix_stl_export(const brix_geom_T geom, const char* prefix) noexcept
{
  if(!geom || !sa_size(geom) || !prefix || !model_open()) return 1;
  file_name name;
  if(!name.whole(prefix)) return 1;
  gmsh_status status;
  export_surfaces surfaces;
  find_surfaces(geom, surfaces, status);
  if(status.last() != 0) return status.first_failure();
  tag_array tags;
  for(int i = 0; i < surfaces.count; ++i) sa_push(tags.items, surfaces.pairs[2 * i + 1]);
  write_group(tags.items, sa_size(tags.items), status, [&] { return name.get(); });
  return status.first_failure();
}

BRIX_API res_T brix_stl_export_split(const brix_geom_T geom, const char* prefix) noexcept
{
  if(!geom || !sa_size(geom) || !prefix || !model_open()) return 1;
  gmsh_status status;
  export_surfaces surfaces;
  find_surfaces(geom, surfaces, status);
  for(int i = 0; i < surfaces.count && status.first_failure() == 0; ++i) {
    int tag = surfaces.pairs[2 * i + 1];
    file_name name;
    if(!write_group(&tag, 1, status, [&] { return name.split(prefix, i) ? name.get() : nullptr; })) return 1;
  }
  return status.first_failure();
}

} // extern "C"
