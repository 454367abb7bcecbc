// Pushing a million ints into a stretchy array against std::vector.
#include <vesk/stretchy_array.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int count = 1000000;

void vector_push_back(benchmark::State& state)
{
  for(auto _ : state) {
    std::vector<int> v;
    for(int i = 0; i < count; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  // Counting pushes as items gives both figures as pushes per second, directly comparable.
  state.SetItemsProcessed(state.iterations() * count);
}

void sa_push_ints(benchmark::State& state)
{
  for(auto _ : state) {
    // Starting from null each pass makes every iteration pay all growth from empty, as the fresh
    // std::vector above does.
    int* a = nullptr;
    for(int i = 0; i < count; ++i) sa_push(a, i);
    benchmark::DoNotOptimize(a);
    // Released inside the loop, matching the vector's destruction at each pass's end.
    sa_release(a);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(vector_push_back)->Unit(benchmark::kMicrosecond);
BENCHMARK(sa_push_ints)->Unit(benchmark::kMicrosecond);
