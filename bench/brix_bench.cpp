// What the brix layer costs over gmsh: the same scene, a k x k x k grid of
// overlapping unit boxes fragmented and meshed conformally, built once
// through brix and once through direct gmsh C calls, for k = 2 to 4. Each
// pair runs back to back, three times; the ratio brix / gmsh of the fastest
// runs is printed per k, with how gmsh's time grows with k.
//
// With --path=brix or --path=gmsh (and --k=N, default 3) one scene is built
// without timing, for instruction counts:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*scene_through*' brix_bench --path=brix
#include "brix.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <gmshc.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double spacing = 0.75;  // boxes of extent 1 overlap their neighbours
const double unit[3] = {1, 1, 1};

// Only warnings and errors: gmsh's progress lines would swamp the timings.
void quiet_gmsh()
{
  int ierr = 0;
  gmshOptionSetNumber("General.Verbosity", 2, &ierr);
}

// ---- Through brix -------------------------------------------------------------

res_T scene_through_brix(const int k)
{
  brix_geom_T first = BRIX_GEOM_NULL;
  brix_geom_T others = BRIX_GEOM_NULL;
  brix_geom_T box = BRIX_GEOM_NULL;
  brix_geom_T pieces = BRIX_GEOM_NULL;
  res_T res = brix_init();
  quiet_gmsh();
  for(int i = 0; res == 0 && i < k * k * k; ++i) {
    const double corner[3] = {spacing * (i % k), spacing * (i / k % k), spacing * (i / (k * k))};
    res = brix_addbox(corner, unit, &box);
    if(res == 0) res = brix_concat(i ? &others : &first, box);
    brix_geom_release(box);
  }
  if(res == 0) res = brix_fragment(first, others, &pieces, 1);
  if(res == 0) res = brix_conformal_mesh();
  brix_geom_release(first);
  brix_geom_release(others);
  brix_geom_release(pieces);
  brix_release();
  return res;
}

// ---- Direct gmsh calls: the same calls with the same arguments ---------------------

struct option {
  const char* name;
  double value;
};
constexpr option mesh_options[] = {
  {"Mesh.StlOneSolidPerSurface", 2},  {"Mesh.MeshSizeFromPoints", 0},
  {"Mesh.MeshSizeFromCurvature", 1},  {"Mesh.MinimumElementsPerTwoPi", 36},
  {"Mesh.MeshSizeExtendFromBoundary", 0},
};

int scene_through_gmsh(const int k)
{
  int ierr = 0;
#if GMSH_API_VERSION_MAJOR > 4 || (GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR >= 9)
  gmshInitialize(0, nullptr, 1, 0, &ierr);
#else
  gmshInitialize(0, nullptr, 1, &ierr);
#endif
  gmshModelAdd("model", &ierr);
  for(const option& o : mesh_options) gmshOptionSetNumber(o.name, o.value, &ierr);
  quiet_gmsh();

  std::vector<int> first, others;
  for(int i = 0; i < k * k * k; ++i) {
    const int tag = gmshModelOccAddBox(spacing * (i % k), spacing * (i / k % k), spacing * (i / (k * k)), unit[0],
                                       unit[1], unit[2], -1, &ierr);
    std::vector<int>& list = i ? others : first;
    list.push_back(3);
    list.push_back(tag);
  }

  int* pieces = nullptr;
  size_t pieces_n = 0;
  int** map = nullptr;
  size_t* map_n = nullptr;
  size_t map_nn = 0;
  gmshModelOccFragment(first.data(), first.size(), others.data(), others.size(), &pieces, &pieces_n, &map, &map_n,
                       &map_nn, -1, 1, 1, &ierr);
  const int failure = ierr;
  for(size_t i = 0; map && i < map_nn; ++i) std::free(map[i]);
  std::free(map);
  std::free(map_n);
  std::free(pieces);

  int* volumes = nullptr;
  size_t volumes_n = 0;
  gmshModelOccSynchronize(&ierr);
  gmshModelOccGetEntities(&volumes, &volumes_n, 3, &ierr);
  if(ierr == 0 && volumes_n > 2) gmshModelOccRemoveAllDuplicates(&ierr);
  gmshModelOccSynchronize(&ierr);
  gmshModelMeshGenerate(2, &ierr);
  std::free(volumes);
  const int mesh_failure = ierr;
  gmshFinalize(&ierr);
  return failure ? failure : mesh_failure;
}

// ---- Timing ---------------------------------------------------------------------

void bench_scene(benchmark::State& state, int (*scene)(int), const int k)
{
  for(auto _ : state) {
    if(scene(k) != 0) state.SkipWithError("the scene failed");
  }
}

// Keeps each benchmark's fastest repetition by name, in wall and CPU time
// per iteration: on a shared machine the minimum is the least disturbed figure.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
  struct times {
    double wall = 0;
    double cpu = 0;
  };
  std::map<std::string, times> fastest;
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for(const Run& run : runs) {
      if(run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      times& best = fastest[run.run_name.function_name];
      keep_min(best.wall, run.real_accumulated_time / static_cast<double>(run.iterations));
      keep_min(best.cpu, run.cpu_accumulated_time / static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }

private:
  static void keep_min(double& best, double t)
  {
    if(best == 0 || t < best) best = t;
  }
};

std::string name_of(const char* path, int k)
{
  return std::string(path) + "_scene/k:" + std::to_string(k);
}

} // namespace

int main(int argc, char** argv)
{
  // One untimed scene for instruction counts.
  const char* path = nullptr;
  int k = 3;
  for(int i = 1; i < argc; ++i) {
    if(std::strncmp(argv[i], "--path=", 7) == 0) path = argv[i] + 7;
    if(std::strncmp(argv[i], "--k=", 4) == 0) k = std::atoi(argv[i] + 4);
  }
  if(path) {
    const bool brix = std::strcmp(path, "brix") == 0;
    if(!brix && std::strcmp(path, "gmsh") != 0) {
      std::fprintf(stderr, "--path=brix or --path=gmsh\n");
      return 2;
    }
    return brix ? scene_through_brix(k) : scene_through_gmsh(k);
  }

  benchmark::Initialize(&argc, argv);
  for(int n = 2; n <= 4; ++n) {
    benchmark::RegisterBenchmark(name_of("brix", n).c_str(), bench_scene, scene_through_brix, n)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3)
      ->UseRealTime();
    benchmark::RegisterBenchmark(name_of("gmsh", n).c_str(), bench_scene, scene_through_gmsh, n)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3)
      ->UseRealTime();
  }
  // gmsh and OCC set themselves up on first use: keep that out of the first figure.
  if(scene_through_gmsh(2) != 0 || scene_through_brix(2) != 0) std::fprintf(stderr, "warm-up scene failed\n");
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%3s %10s %10s %10s %10s %10s %10s %12s\n", "k", "brix ms", "gmsh ms", "wall ratio", "brix cpu",
              "gmsh cpu", "cpu ratio", "gmsh vs k=2");
  const double base = reporter.fastest[name_of("gmsh", 2)].wall;
  for(int n = 2; n <= 4; ++n) {
    const auto through_brix = reporter.fastest[name_of("brix", n)];
    const auto through_gmsh = reporter.fastest[name_of("gmsh", n)];
    if(through_brix.wall <= 0 || through_gmsh.wall <= 0) continue;
    std::printf("%3d %10.1f %10.1f %10.3f %10.1f %10.1f %10.3f %11.1fx\n", n, 1e3 * through_brix.wall,
                1e3 * through_gmsh.wall, through_brix.wall / through_gmsh.wall, 1e3 * through_brix.cpu,
                1e3 * through_gmsh.cpu, through_brix.cpu / through_gmsh.cpu,
                base > 0 ? through_gmsh.wall / base : 0);
  }
  benchmark::Shutdown();
  return 0;
}
