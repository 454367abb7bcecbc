// What the brix layer costs over gmsh: the same work done through brix and
// through direct gmsh C calls, each pair back to back, the ratio brix / gmsh
// of the fastest of ten repetitions printed per k.
//  - scene: a k x k x k grid of overlapping unit boxes fragmented and meshed
//    conformally, k = 2 to 4, with how gmsh's time grows with k;
//  - whole: the STL export of all the volumes of that meshed scene into one
//    file, k = 2 to 5, against its floor: the scene's boundary, one physical
//    group of its surfaces named as brix names the file's solid, and one
//    gmshWrite;
//  - cavities: the same on a block k on a side holding k^3 spherical
//    cavities, k = 2 to 10, whose walls face into the solid as gmsh meshes
//    them (so the floor's files face the wrong way there);
//  - split: one file per surface of the grid, k = 1 (one box) to 6, also
//    per file.
// Both paths export the same model, built once per figure and k through
// brix, untimed; on the grids they write the same files, checked byte for
// byte before the timings. Files go to a temporary folder removed at the end.
// Run it through scripts/empty_home.sh, so that no user's gmsh options
// change the figures. --k_max=N stops every figure at N, --repetitions=N
// sets the repetitions (10).
//
// With --memory=N a block with one cavity is exported N times after ten
// exports, and the growth of resident memory and of the heap in use printed.
//
// With --path=brix or --path=gmsh (and --k=N, default 3) one scene is built
// without timing, for instruction counts. Toggle the one outer function:
// a pattern that also matched build_scene_through_brix, which it calls,
// would switch collection off again on entry.
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='(anonymous namespace)::scene_through_brix(int)' brix_bench --path=brix
// With --export=whole, cavities or split as well, that figure's scene (its
// first k unless --k is given) is built uncounted and exported once:
//   LD_BIND_NOW=1 taskset -c 0 valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*export_through*' brix_bench --path=brix --export=whole --k=2
// The counts repeat to the instruction only on one CPU (OCC's thread pool
// otherwise splits its tasks differently from run to run) and with symbols
// bound at load (otherwise the first call of each function is counted with
// its lookup).
#include "brix.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <gmshc.h>
}

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// One solid per cell of a k x k x k grid, made by add(k, cell, &solid):
// cell 0 is appended to *first when first is given, the others to *others.
res_T add_per_cell(const int k, res_T (*add)(int, int, brix_geom_T*), brix_geom_T* first, brix_geom_T* others)
{
  res_T res = 0;
  for(int i = 0; res == 0 && i < k * k * k; ++i) {
    brix_geom_T solid = BRIX_GEOM_NULL;
    res = add(k, i, &solid);
    if(res == 0) res = brix_concat(i == 0 && first ? first : others, solid);
    brix_geom_release(solid);
  }
  return res;
}

// Opens the model and builds the scene meshed; its volumes are appended to
// *pieces. The caller releases them and the model, also on failure.
res_T build_scene_through_brix(const int k, brix_geom_T* pieces)
{
  brix_geom_T first = BRIX_GEOM_NULL;
  brix_geom_T others = BRIX_GEOM_NULL;
  res_T res = brix_init();
  quiet_gmsh();
  auto box = [](const int n, const int i, brix_geom_T* out) {
    const double corner[3] = {spacing * (i % n), spacing * (i / n % n), spacing * (i / (n * n))};
    return brix_addbox(corner, unit, out);
  };
  if(res == 0) res = add_per_cell(k, box, &first, &others);
  // One box has nothing to be fragmented with.
  if(res == 0) res = others ? brix_fragment(first, others, pieces, 1) : brix_concat(pieces, first);
  if(res == 0) res = brix_conformal_mesh();
  brix_geom_release(first);
  brix_geom_release(others);
  return res;
}

res_T scene_through_brix(const int k)
{
  brix_geom_T pieces = BRIX_GEOM_NULL;
  const res_T res = build_scene_through_brix(k, &pieces);
  brix_geom_release(pieces);
  brix_release();
  return res;
}

// A block k on a side holding k^3 spherical cavities of radius 0.3, one at
// the centre of each unit cell, meshed; its one volume is appended to
// *volumes. The cavities' walls face into the solid as gmsh meshes them.
res_T build_cavities_through_brix(const int k, brix_geom_T* volumes)
{
  brix_geom_T block = BRIX_GEOM_NULL;
  brix_geom_T holes = BRIX_GEOM_NULL;
  res_T res = brix_init();
  quiet_gmsh();
  const double corner[3] = {0, 0, 0}, size[3] = {double(k), double(k), double(k)};
  if(res == 0) res = brix_addbox(corner, size, &block);
  auto ball = [](const int n, const int i, brix_geom_T* out) {
    const double centre[3] = {0.5 + i % n, 0.5 + i / n % n, 0.5 + i / (n * n)};
    return brix_addsphere(centre, 0.3, out);
  };
  if(res == 0) res = add_per_cell(k, ball, nullptr, &holes);
  if(res == 0) res = brix_cut(block, holes, volumes, 1);
  if(res == 0) res = brix_conformal_mesh();
  brix_geom_release(block);
  brix_geom_release(holes);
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

// ---- STL export: brix against the same gmsh calls ------------------------------------

// The files of a run go to a fresh folder, removed at the end.
class scratch_folder {
public:
  scratch_folder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "brix_bench_XXXXXX").string();
    if(mkdtemp(pattern.data())) path_ = pattern;
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  ~scratch_folder()
  {
    std::error_code ignored;
    if(!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

std::string g_output;  // the run's scratch folder

// The prefix of the files one path writes: "<scratch>/<path>/scene", of the
// same length for both paths so that they hand gmsh names of the same length.
std::string prefix_for(const char* path)
{
  const std::filesystem::path folder = std::filesystem::path(g_output) / path;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return (folder / "scene").string();
}

res_T whole_export_through_brix(brix_geom_T volumes, const char* prefix)
{
  return brix_stl_export(volumes, prefix);
}

res_T split_export_through_brix(brix_geom_T volumes, const char* prefix)
{
  return brix_stl_export_split(volumes, prefix);
}

// The surfaces bounding the volumes (n ints of pairs) as a whole. The floor
// of an export has no orientation step: the scene's mesh already faces out,
// and gmsh writes it as it is.
void scene_boundary(int* volumes, const size_t n, int** boundary, size_t* boundary_n, int* ierr)
{
  gmshModelGetBoundary(volumes, n, boundary, boundary_n, 1, 0, 0, ierr);
}

// Writes the surfaces with these tags into file through a temporary physical
// group named as brix names the file's solid (its name without folder and
// ".stl"), removed also when the write fails; the first failure is returned.
int write_surfaces(int* tags, const size_t tags_n, const std::string& file)
{
  int ierr = 0;
  const int group = gmshModelAddPhysicalGroup(2, tags, tags_n, -1, &ierr);
  if(ierr) return ierr;
  const std::string solid = std::filesystem::path(file).stem().string();
  gmshModelSetPhysicalName(2, group, solid.c_str(), &ierr);
  if(ierr == 0) gmshWrite(file.c_str(), &ierr);
  const int write_failure = ierr;
  int dimtag[2] = {2, group};
  gmshModelRemovePhysicalGroups(dimtag, 2, &ierr);
  return write_failure ? write_failure : ierr;
}

int whole_export_through_gmsh(brix_geom_T volumes, const char* prefix)
{
  const std::string file = std::string(prefix) + ".stl";
  int ierr = 0;
  int* boundary = nullptr;
  size_t boundary_n = 0;
  scene_boundary(volumes, sa_size(volumes), &boundary, &boundary_n, &ierr);
  if(ierr == 0) {
    std::vector<int> tags;
    for(size_t i = 1; i < boundary_n; i += 2) tags.push_back(boundary[i]);
    ierr = write_surfaces(tags.data(), tags.size(), file);
  }
  std::free(boundary);
  return ierr;
}

int split_export_through_gmsh(brix_geom_T volumes, const char* prefix)
{
  int ierr = 0;
  int* boundary = nullptr;
  size_t boundary_n = 0;
  scene_boundary(volumes, sa_size(volumes), &boundary, &boundary_n, &ierr);
  for(size_t i = 0; ierr == 0 && 2 * i + 1 < boundary_n; ++i)
    ierr = write_surfaces(&boundary[2 * i + 1], 1, std::string(prefix) + "_" + std::to_string(i) + ".stl");
  std::free(boundary);
  return ierr;
}

using export_path = int (*)(brix_geom_T, const char*);
using scene_builder = res_T (*)(int, brix_geom_T*);

// The scene of the latest export benchmark, kept open so that both paths
// export the same model and a scene is built once per k, not per repetition.
struct open_scene {
  scene_builder build = nullptr;
  int k = 0;
  brix_geom_T volumes = BRIX_GEOM_NULL;
  res_T built = 1;
} g_scene;

void close_scene()
{
  if(!g_scene.build) return;
  brix_geom_release(g_scene.volumes);
  brix_release();
  g_scene = open_scene{};
}

// The volumes of the scene that build makes for k, built unless open; null
// when it could not be built.
brix_geom_T scene_for(const scene_builder build, const int k)
{
  if(g_scene.build != build || g_scene.k != k) {
    close_scene();
    g_scene.build = build;
    g_scene.k = k;
    g_scene.built = build(k, &g_scene.volumes);
  }
  return g_scene.built == 0 ? g_scene.volumes : BRIX_GEOM_NULL;
}

int export_scene(const scene_builder build, const int k, export_path path, const char* path_name)
{
  std::string prefix = prefix_for(path_name);
  const brix_geom_T volumes = scene_for(build, k);
  return volumes ? path(volumes, prefix.data()) : 1;
}

// The files in one path's folder, by name, with their contents.
std::map<std::string, std::string> files_of(const char* path_name)
{
  std::map<std::string, std::string> files;
  std::error_code ignored;
  for(const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(g_output) / path_name, ignored)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Whether both paths write the same files, byte for byte, from scenes built
// alike; the files are removed afterwards.
bool same_files(const char* what, const scene_builder build, const int k, export_path through_brix,
                export_path through_gmsh)
{
  const bool written =
    export_scene(build, k, through_brix, "brix") == 0 && export_scene(build, k, through_gmsh, "gmsh") == 0;
  const auto brix_files = files_of("brix");
  const auto gmsh_files = files_of("gmsh");
  std::error_code ignored;
  for(const char* path_name : {"brix", "gmsh"})
    std::filesystem::remove_all(std::filesystem::path(g_output) / path_name, ignored);
  const bool same = written && !brix_files.empty() && brix_files == gmsh_files;
  std::printf("%s k=%d: %zu file(s) through brix, %zu through gmsh: %s\n", what, k, brix_files.size(),
              gmsh_files.size(), same ? "identical" : "DIFFERENT");
  return same;
}

// ---- Timing ---------------------------------------------------------------------

void bench_scene(benchmark::State& state, int (*scene)(int), const int k)
{
  close_scene();
  for(auto _ : state) {
    if(scene(k) != 0) state.SkipWithError("the scene failed");
  }
}

std::string name_of(const char* path, const char* what, int k)
{
  return std::string(path) + "_" + what + "/k:" + std::to_string(k);
}

// Files written by one export of each benchmark, by name.
std::map<std::string, size_t> g_files;

// The scene is built untimed; each iteration exports it again.
void bench_export(benchmark::State& state, const scene_builder build, export_path path, const char* path_name,
                  const char* what, const int k)
{
  std::string prefix = prefix_for(path_name);
  const brix_geom_T volumes = scene_for(build, k);
  if(!volumes) state.SkipWithError("the scene failed");
  for(auto _ : state) {
    if(!volumes || path(volumes, prefix.data()) != 0) {
      state.SkipWithError("the export failed");
      break;
    }
  }
  g_files[name_of(path_name, what, k)] = files_of(path_name).size();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(g_output) / path_name, ignored);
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


// Each figure: what is timed, its range of k, and the export of each path
// (none for the scene). Scenes take their iteration counts from the library;
// exports run a fixed number on each scene built, so that both paths repeat
// the same sequence of calls.
struct figure {
  const char* what;
  int k_first, k_last;
  export_path through_brix, through_gmsh;
  int iterations;       // 0: the library's choice
  scene_builder build;  // the scene exported (none for the scene itself)
  bool same_bytes;      // both paths write the same files: the mesh faces out as gmsh makes it
};
constexpr figure figures[] = {
  {"scene", 2, 4, nullptr, nullptr, 0, nullptr, false},
  {"whole", 2, 5, whole_export_through_brix, whole_export_through_gmsh, 5, build_scene_through_brix, true},
  {"cavities", 2, 10, whole_export_through_brix, whole_export_through_gmsh, 3, build_cavities_through_brix, false},
  {"split", 1, 6, split_export_through_brix, split_export_through_gmsh, 3, build_scene_through_brix, true},
};

const figure* figure_named(const char* what)
{
  for(const figure& f : figures)
    if(std::strcmp(f.what, what) == 0) return &f;
  return nullptr;
}

void register_pair(const figure& f, const int k, const int repetitions)
{
  const struct {
    const char* name;
    export_path exporter;
    int (*scene)(int);
  } paths[] = {{"brix", f.through_brix, scene_through_brix}, {"gmsh", f.through_gmsh, scene_through_gmsh}};
  for(const auto& path : paths) {
    const std::string name = name_of(path.name, f.what, k);
    benchmark::internal::Benchmark* b =
      path.exporter
        ? benchmark::RegisterBenchmark(name.c_str(), bench_export, f.build, path.exporter, path.name, f.what, k)
        : benchmark::RegisterBenchmark(name.c_str(), bench_scene, path.scene, k);
    b->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->UseRealTime();
    if(f.iterations) b->Iterations(f.iterations);
  }
}

// Runs one path once without timing, for instruction counts: the scene, or
// with exported ("whole" or "split") the export of a scene built beforehand.
int run_path(const char* path, const char* exported, const int k)
{
  const bool brix = std::strcmp(path, "brix") == 0;
  if(!brix && std::strcmp(path, "gmsh") != 0) {
    std::fprintf(stderr, "--path=brix or --path=gmsh\n");
    return 2;
  }
  if(!exported) return brix ? scene_through_brix(k ? k : 3) : scene_through_gmsh(k ? k : 3);
  const figure* f = figure_named(exported);
  if(!f || !f->through_brix) {
    std::fprintf(stderr, "--export=whole, cavities or split\n");
    return 2;
  }
  const int res = export_scene(f->build, k ? k : f->k_first, brix ? f->through_brix : f->through_gmsh, path);
  close_scene();
  return res;
}

// The process's resident memory, in bytes.
size_t resident_bytes()
{
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if(statm) {
    if(std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Memory over many exports of a part with a cavity: resident memory and the
// heap in use after a few exports and after `count` more.
int memory_over_exports(const int count)
{
  const std::string prefix = prefix_for("brix");
  const brix_geom_T part = scene_for(build_cavities_through_brix, 1);
  int res = part ? 0 : 1;
  for(int i = 0; res == 0 && i < 10; ++i) res = brix_stl_export(part, prefix.c_str());
  const size_t rss = resident_bytes(), heap = mallinfo2().uordblks;
  for(int i = 0; res == 0 && i < count; ++i) res = brix_stl_export(part, prefix.c_str());
  const long rss_growth = static_cast<long>(resident_bytes()) - static_cast<long>(rss);
  const long heap_growth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heap);
  std::printf("%d exports of a block with one cavity: resident memory %+ld bytes, heap in use %+ld bytes\n", count,
              rss_growth, heap_growth);
  close_scene();
  return res;
}

} // namespace

int main(int argc, char** argv)
{
  scratch_folder scratch;
  g_output = scratch.path();
  if(g_output.empty()) {
    std::fprintf(stderr, "cannot make a scratch folder\n");
    return 2;
  }

  const char* path = nullptr;
  const char* exported = nullptr;
  int k = 0, k_max = 0, repetitions = 10, exports = 0;
  for(int i = 1; i < argc; ++i) {
    if(std::strncmp(argv[i], "--path=", 7) == 0) path = argv[i] + 7;
    if(std::strncmp(argv[i], "--export=", 9) == 0) exported = argv[i] + 9;
    if(std::strncmp(argv[i], "--k=", 4) == 0) k = std::atoi(argv[i] + 4);
    if(std::strncmp(argv[i], "--k_max=", 8) == 0) k_max = std::atoi(argv[i] + 8);
    if(std::strncmp(argv[i], "--repetitions=", 14) == 0) repetitions = std::atoi(argv[i] + 14);
    if(std::strncmp(argv[i], "--memory=", 9) == 0) exports = std::atoi(argv[i] + 9);
  }
  if(path) return run_path(path, exported, k);
  if(exports) return memory_over_exports(exports);

  benchmark::Initialize(&argc, argv);
  for(const figure& f : figures)
    for(int n = f.k_first; n <= (k_max ? std::min(k_max, f.k_last) : f.k_last); ++n) register_pair(f, n, repetitions);

  // Both export paths must write the same files for their figures to compare;
  // this also runs each export once before the timings.
  bool same = true;
  for(const figure& f : figures)
    if(f.same_bytes) same = same_files(f.what, f.build, f.k_first, f.through_brix, f.through_gmsh) && same;
  close_scene();
  if(!same) return 1;
  // gmsh and OCC set themselves up on first use: keep that out of the first figure.
  if(scene_through_gmsh(2) != 0 || scene_through_brix(2) != 0) std::fprintf(stderr, "warm-up scene failed\n");
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  close_scene();

  for(const figure& f : figures) {
    std::printf("\n%-6s %3s %10s %10s %10s %10s %10s %10s %12s %6s %12s\n", f.what, "k", "brix ms", "gmsh ms",
                "wall ratio", "brix cpu", "gmsh cpu", "cpu ratio", "gmsh vs first", "files", "brix ms/file");
    const double base = reporter.fastest[name_of("gmsh", f.what, f.k_first)].wall;
    for(int n = f.k_first; n <= f.k_last; ++n) {
      const auto through_brix = reporter.fastest[name_of("brix", f.what, n)];
      const auto through_gmsh = reporter.fastest[name_of("gmsh", f.what, n)];
      if(through_brix.wall <= 0 || through_gmsh.wall <= 0) continue;
      const size_t files = g_files[name_of("brix", f.what, n)];
      std::printf("%-6s %3d %10.2f %10.2f %10.3f %10.2f %10.2f %10.3f %11.1fx %6zu %12.3f\n", "", n,
                  1e3 * through_brix.wall, 1e3 * through_gmsh.wall, through_brix.wall / through_gmsh.wall,
                  1e3 * through_brix.cpu, 1e3 * through_gmsh.cpu, through_brix.cpu / through_gmsh.cpu,
                  base > 0 ? through_gmsh.wall / base : 0, files, files ? 1e3 * through_brix.wall / files : 0.0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
