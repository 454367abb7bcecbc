// brix: the modelling layer over gmsh's flat C interface.
//
// Every gmsh call reports through a status variable that gmsh resets to 0 on
// entry, so a sequence of calls keeps its first failure in gmsh_status; the
// lists gmsh returns are owned by RAII holders and freed on every path.
#include "brix.h"

#include <cstdio>
#include <cstdlib>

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

  const res_T res = status.first_failure();
  g_model = res ? model_state::incomplete : model_state::open;
  if(res) report("Can't initialize gmsh !\n");
  return res;
}

BRIX_API res_T brix_release(void) noexcept
{
  if(g_model == model_state::closed) {
    report("Can't release gmsh !\n");
    return 1;
  }
  gmsh_status status;
  gmshFinalize(status.next());
  g_model = model_state::closed;
  const res_T res = status.first_failure();
  if(res) report("Can't release gmsh !\n");
  return res;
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
  if(!geom2) {
    report("Can't concat \n");
    return 1;
  }
  if(!geom1) {
    report("Invalid data !\n");
    return 1;
  }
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

} // extern "C"
