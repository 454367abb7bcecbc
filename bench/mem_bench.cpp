// Counted memory against plain malloc and against an inline floor that does
// exactly the counting work (usable size and atomic adds and subtracts).
#include <vesk/mem_allocator.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>

namespace {

constexpr size_t block_size = 64;

std::atomic<size_t> floor_total{0};
std::atomic<size_t> floor_count{0};
std::atomic<size_t> floor_bytes{0};

void malloc_free(benchmark::State& state)
{
  for(auto _ : state) {
    void* p = std::malloc(block_size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

// The process-wide functions' floor: one usable-size query and one atomic each way.
void mem_floor(benchmark::State& state)
{
  for(auto _ : state) {
    void* p = std::malloc(block_size);
    floor_total.fetch_add(malloc_usable_size(p));
    benchmark::DoNotOptimize(p);
    floor_total.fetch_sub(malloc_usable_size(p));
    std::free(p);
  }
}

void mem_alloc_rm(benchmark::State& state)
{
  for(auto _ : state) {
    void* p = mem_alloc(block_size);
    benchmark::DoNotOptimize(p);
    mem_rm(p);
  }
}

// A regular allocator's floor: the process-wide floor plus its own two counters each way.
void regular_floor(benchmark::State& state)
{
  for(auto _ : state) {
    void* p = std::malloc(block_size);
    const size_t size = malloc_usable_size(p);
    floor_total.fetch_add(size);
    floor_bytes.fetch_add(size);
    floor_count.fetch_add(1);
    benchmark::DoNotOptimize(p);
    const size_t old_size = malloc_usable_size(p);
    floor_bytes.fetch_sub(old_size);
    floor_count.fetch_sub(1);
    floor_total.fetch_sub(old_size);
    std::free(p);
  }
}

void regular_alloc_rm(benchmark::State& state)
{
  mem_allocator allocator{};
  if(mem_init_regular_allocator(&allocator) != 0) {
    state.SkipWithError("no regular allocator");
    return;
  }
  for(auto _ : state) {
    void* p = MEM_ALLOC(&allocator, block_size);
    benchmark::DoNotOptimize(p);
    MEM_RM(&allocator, p);
  }
  mem_shutdown_regular_allocator(&allocator);
}

} // namespace

// Each figure next to its reference.
BENCHMARK(malloc_free);
BENCHMARK(mem_floor);
BENCHMARK(mem_alloc_rm);
BENCHMARK(regular_floor);
BENCHMARK(regular_alloc_rm);
