// The model's lifecycle, handles and the conformal mesh.
#include "brix_internal.h"

using namespace brix_internal;

namespace {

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

// What an error inside gmsh's mesher does. Under the API it is 2, a C++
// exception, which gmsh 4.8 throws from inside its OpenMP-parallel surface
// mesher, where nothing can catch it: the process aborts. With 1 the mesher
// logs the error, leaves that surface without a mesh and goes on.
constexpr const char* abort_on_error = "General.AbortOnError";

// Meshes the model's surfaces afresh with the current options (a mesh left
// from an earlier meshing would be kept as it is), with the mesher's
// failures reported instead of thrown, and gives back the caller's value of
// the option. A surface the mesher could not mesh fails the sequence with 1.
void mesh_surfaces(gmsh_status& status) noexcept
{
  gmshModelMeshClear(nullptr, 0, status.next());
  double callers_value = 0;
  gmshOptionGetNumber(abort_on_error, &callers_value, status.next());
  if(status.last() != 0) return;  // meshing could end the process
  gmshOptionSetNumber(abort_on_error, 1, status.next());
  const bool meshed = status.last() == 0;
  if(meshed) gmshModelMeshGenerate(2, status.next());
  gmshOptionSetNumber(abort_on_error, callers_value, status.next());
  if(!meshed) return;
  // gmsh 4.8 reports a surface it cannot mesh only in its log (status 0),
  // and clears its last error when a meshing starts: any last error now
  // was logged by this meshing.
  gmsh_array<char> error;
  gmshLoggerGetLastError(&error.items, status.next());
  if(status.last() == 0 && error.items && error.items[0] != '\0') status.fail(1);
}

// The volumes of the model by tag, for lookups: each with its index in
// gmsh's list of them.
class volume_index {
public:
  explicit volume_index(const gmsh_list& volumes) noexcept
  {
    for(size_t i = 0; i + 1 < volumes.count; i += 2) sa_push(entries_, (entry{volumes.items[i + 1], i / 2}));
    std::sort(entries_, entries_ + sa_size(entries_),
              [](const entry& a, const entry& b) { return a.tag < b.tag; });
  }
  volume_index(const volume_index&) = delete;
  volume_index& operator=(const volume_index&) = delete;
  ~volume_index() { sa_release(entries_); }
  // The index of volume tag in gmsh's list, or -1 when the model has none.
  long find(const int tag) const noexcept
  {
    const entry* end = entries_ + sa_size(entries_);
    const entry* found =
      std::lower_bound(static_cast<const entry*>(entries_), end, tag, [](const entry& e, const int t) { return e.tag < t; });
    return found != end && found->tag == tag ? static_cast<long>(found->index) : -1;
  }

private:
  struct entry {
    int tag;
    size_t index;
  };
  entry* entries_ = nullptr;  // stretchy array, sorted by tag
};

// Whether every handle is a non-null variable whose pairs are all volumes
// of the model.
bool name_volumes(brix_geom_T* const handles[], const size_t count, const volume_index& model) noexcept
{
  for(size_t i = 0; i < count; ++i) {
    if(!handles[i]) return false;
    const brix_geom_T h = *handles[i];
    if(sa_size(h) % 2 != 0) return false;
    for(size_t k = 0; k < sa_size(h); k += 2)
      if(h[k] != 3 || model.find(h[k + 1]) < 0) return false;
  }
  return true;
}

// Makes the model's volumes conformal with one fragment of all of them and
// rewrites each handle to the pieces its volumes became, each once, once
// gmsh has succeeded. All new contents are made from the handles as they
// were before any is written: a handle variable may be given twice, and two
// variables may share one array.
void fragment_renaming(brix_geom_T* const handles[], const size_t count, const gmsh_list& volumes,
                       const volume_index& model, gmsh_status& status) noexcept
{
  gmsh_boolean_result pieces;
  run_boolean(gmshModelOccFragment, volumes.items, volumes.count, nullptr, 0, 1, pieces, status.next());
  if(status.last() != 0 || pieces.map_nn * 2 != volumes.count) return;
  brix_geom_T* given = nullptr;    // stretchy array: each handle's array as given
  brix_geom_T* renamed = nullptr;  // stretchy array: each handle's new pairs
  for(size_t i = 0; i < count; ++i) {
    const brix_geom_T h = *handles[i];
    brix_geom_T gathered = BRIX_GEOM_NULL;
    for(size_t k = 0; k < sa_size(h); k += 2) {
      const size_t at = static_cast<size_t>(model.find(h[k + 1]));
      append_list(&gathered, pieces.map[at], pieces.map_n[at]);
    }
    brix_geom_T once = BRIX_GEOM_NULL;
    append_each_pair_once(&once, gathered, sa_size(gathered));
    brix_geom_release(gathered);
    sa_push(given, h);
    sa_push(renamed, once);
  }
  for(size_t i = 0; i < count; ++i) {
    size_t j = 0;  // an earlier handle holding the same array, already rewritten
    while(j < i && !(given[i] && given[j] == given[i])) ++j;
    if(j < i) {
      *handles[i] = *handles[j];
      continue;
    }
    sa_clear(*handles[i]);
    append_list(handles[i], renamed[i], sa_size(renamed[i]));
  }
  for(size_t i = 0; i < count; ++i) brix_geom_release(renamed[i]);
  sa_release(renamed);
  sa_release(given);
}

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
  return brix_conformal_mesh_handles(nullptr, 0);
}

BRIX_API res_T brix_conformal_mesh_handles(brix_geom_T* const handles[], const size_t count) noexcept
{
  if(!model_open() || (!handles && count)) return 1;
  gmsh_status status;
  gmsh_list volumes;
  if(count == 0) {
    gmshModelOccSynchronize(status.next());
    gmshModelOccGetEntities(&volumes.items, &volumes.count, 3, status.next());
    // Only two or more volumes can touch or overlap.
    if(status.last() == 0 && volumes.count > 2) gmshModelOccRemoveAllDuplicates(status.next());
  } else {
    // The OCC kernel's volumes, synchronised or not: a refusal changes nothing.
    gmshModelOccGetEntities(&volumes.items, &volumes.count, 3, status.next());
    if(status.last() != 0) return status.first_failure();
    const volume_index model(volumes);
    if(!name_volumes(handles, count, model)) return 1;
    if(volumes.count > 2) fragment_renaming(handles, count, volumes, model, status);
  }
  gmshModelOccSynchronize(status.next());
  mesh_surfaces(status);
  return status.first_failure();
}

BRIX_API size_t brix_gmsh_last_error(char* text, const size_t size) noexcept
{
  if(text && size) text[0] = '\0';
  if(!model_open()) return 0;
  gmsh_array<char> error;
  int ierr = 0;
  gmshLoggerGetLastError(&error.items, &ierr);
  if(ierr != 0 || !error.items) return 0;
  const size_t length = std::strlen(error.items);
  if(text && size) {
    const size_t kept = length < size ? length : size - 1;
    std::memcpy(text, error.items, kept);
    text[kept] = '\0';
  }
  return length;
}

} // extern "C"
