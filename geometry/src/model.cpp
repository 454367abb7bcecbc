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

} // extern "C"
