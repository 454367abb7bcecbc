// What the C++ interfaces cost over the C ones.
//  - scene: the k x k x k grid of overlapping unit boxes of brix_bench,
//    fragmented and meshed conformally, through brix.h and through brix.hpp,
//    k = 2 and 3. Wall time on a shared machine varies too much to show a
//    layer this thin: count instructions instead, one path per run:
//      LD_BIND_NOW=1 taskset -c 0 valgrind --tool=callgrind --collect-atstart=no
//        --toggle-collect='*scene_through*' brix_cpp_bench --path=cpp --k=2   # and --path=c
//    Run it through scripts/empty_home.sh, so that gmsh reads no user's options.
//  - growth: std::pmr::vector<int> filled by push_back from empty over
//    vesk::memory_resource (a regular allocator, the default allocator),
//    against std::pmr::new_delete_resource() and against a resource doing
//    exactly the counting of a regular allocator's aligned blocks over the
//    heap (its floor). Fastest of ten repetitions.
#include "brix.hpp"
#include <vesk/memory_resource.hpp>

#include <benchmark/benchmark.h>

extern "C" {
#include <gmshc.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory_resource>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- The scene ------------------------------------------------------------------

constexpr double spacing = 0.75;  // boxes of extent 1 overlap their neighbours

// Only warnings and errors: gmsh's progress lines would swamp the timings.
void quiet_gmsh()
{
  int ierr = 0;
  gmshOptionSetNumber("General.Verbosity", 2, &ierr);
}

brix::vec3 corner_of(const int i, const int k)
{
  return {spacing * (i % k), spacing * (i / k % k), spacing * (i / (k * k))};
}

// brix_bench's scene through the C interface, with the same calls.
res_T scene_through_c(const int k)
{
  const double unit[3] = {1, 1, 1};
  brix_geom_T first = BRIX_GEOM_NULL, others = BRIX_GEOM_NULL, box = BRIX_GEOM_NULL, pieces = BRIX_GEOM_NULL;
  res_T res = brix_init();
  quiet_gmsh();
  for(int i = 0; res == 0 && i < k * k * k; ++i) {
    res = brix_addbox(corner_of(i, k).data(), unit, &box);
    if(res == 0) res = brix_concat(i ? &others : &first, box);
    brix_geom_release(box);
  }
  if(res == 0) res = others ? brix_fragment(first, others, &pieces, 1) : brix_concat(&pieces, first);
  if(res == 0) res = brix_conformal_mesh();
  brix_geom_release(first);
  brix_geom_release(others);
  brix_geom_release(pieces);
  brix_release();
  return res;
}

// The same scene through brix.hpp.
res_T scene_through_cpp(const int k)
{
  try {
    const brix::model model;
    quiet_gmsh();
    brix::geometry first, others;
    for(int i = 0; i < k * k * k; ++i) {
      brix::geometry box = brix::box(corner_of(i, k), {1, 1, 1});
      if(i)
        others = brix::concat(others, box);
      else
        first = std::move(box);
    }
    const brix::geometry pieces = others.empty() ? first.copy() : brix::fragment(first, others);
    brix::conformal_mesh();
    benchmark::DoNotOptimize(pieces.size());
    return 0;
  } catch(const brix::error& e) {
    return e.result();
  }
}

void bench_scene(benchmark::State& state, res_T (*scene)(int))
{
  for(auto _ : state)
    if(scene(static_cast<int>(state.range(0))) != 0) state.SkipWithError("the scene failed");
}

// ---- std::pmr::vector<int> growth -----------------------------------------------------

// The counting a regular allocator does around the heap for an aligned
// block, inline: posix_memalign, the usable size, and three counter atomics
// each way (process-wide total, the record's bytes and count).
class counting_floor final : public std::pmr::memory_resource {
  std::atomic<size_t> total_{0}, bytes_{0}, count_{0};
  void* do_allocate(const size_t bytes, const size_t alignment) override
  {
    void* block = nullptr;
    if(posix_memalign(&block, alignment < 8 ? 8 : alignment, bytes ? bytes : 1) != 0) throw std::bad_alloc();
    const size_t size = malloc_usable_size(block);
    total_.fetch_add(size);
    bytes_.fetch_add(size);
    count_.fetch_add(1);
    return block;
  }
  void do_deallocate(void* block, size_t, size_t) override
  {
    const size_t size = malloc_usable_size(block);
    bytes_.fetch_sub(size);
    count_.fetch_sub(1);
    total_.fetch_sub(size);
    std::free(block);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

void grow(benchmark::State& state, std::pmr::memory_resource* resource)
{
  const int n = static_cast<int>(state.range(0));
  for(auto _ : state) {
    std::pmr::vector<int> v(resource);
    for(int i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
}

void grow_new_delete(benchmark::State& state)
{
  grow(state, std::pmr::new_delete_resource());
}

void grow_counting_floor(benchmark::State& state)
{
  counting_floor floor;
  grow(state, &floor);
}

void grow_vesk_regular(benchmark::State& state)
{
  mem_allocator regular{};
  if(mem_init_regular_allocator(&regular) != 0) {
    state.SkipWithError("no regular allocator");
    return;
  }
  {
    vesk::memory_resource resource(&regular);
    grow(state, &resource);
  }
  mem_shutdown_regular_allocator(&regular);
}

void grow_vesk_default(benchmark::State& state)
{
  vesk::memory_resource resource(&mem_default_allocator);
  grow(state, &resource);
}

double fastest(const std::vector<double>& v)
{
  return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv)
{
  const char* path = nullptr;
  int k = 2;
  for(int i = 1; i < argc; ++i) {
    if(std::strncmp(argv[i], "--path=", 7) == 0) path = argv[i] + 7;
    if(std::strncmp(argv[i], "--k=", 4) == 0) k = std::atoi(argv[i] + 4);
  }
  if(path) {
    if(std::strcmp(path, "c") == 0) return scene_through_c(k);
    if(std::strcmp(path, "cpp") == 0) return scene_through_cpp(k);
    std::fprintf(stderr, "--path=c or --path=cpp\n");
    return 2;
  }

  benchmark::Initialize(&argc, argv);
  struct scene_path {
    const char* name;
    res_T (*scene)(int);
  };
  for(const scene_path& p : {scene_path{"scene/c", scene_through_c}, scene_path{"scene/cpp", scene_through_cpp}})
    benchmark::RegisterBenchmark(p.name, bench_scene, p.scene)
      ->Arg(2)
      ->Arg(3)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ComputeStatistics("min", fastest)
      ->UseRealTime();
  struct growth {
    const char* name;
    void (*run)(benchmark::State&);
  };
  for(const growth& g : {growth{"growth/new_delete", grow_new_delete}, growth{"growth/counting_floor", grow_counting_floor},
                         growth{"growth/vesk_regular", grow_vesk_regular},
                         growth{"growth/vesk_default", grow_vesk_default}})
    benchmark::RegisterBenchmark(g.name, g.run)
      ->Arg(1000)
      ->Arg(1000000)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(10)
      ->ComputeStatistics("min", fastest);
  // gmsh and OCC set themselves up on first use: keep that out of the first figure.
  if(scene_through_c(2) != 0) std::fprintf(stderr, "warm-up scene failed\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
