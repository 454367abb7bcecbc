// Building split-export file names, "<prefix>_<i>.stl", with struct str
// against std::basic_string whose allocator goes through the same
// mem_default_allocator record, so both pay the same counted allocation.
// Reference: the std::basic_string figure of the same prefix length.
#include <vesk/str.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// A standard allocator over mem_default_allocator.
template <class T>
struct counted_allocator {
  using value_type = T;
  counted_allocator() = default;
  template <class U>
  counted_allocator(const counted_allocator<U>&) noexcept
  {
  }
  T* allocate(const size_t n)
  {
    void* mem = MEM_ALLOC(&mem_default_allocator, n * sizeof(T));
    if(!mem) throw std::bad_alloc();
    return static_cast<T*>(mem);
  }
  void deallocate(T* mem, size_t) noexcept { MEM_RM(&mem_default_allocator, mem); }
  friend bool operator==(const counted_allocator&, const counted_allocator&) { return true; }
};

using counted_string = std::basic_string<char, std::char_traits<char>, counted_allocator<char>>;

// How many names one iteration builds: the surfaces of a small model.
constexpr int NAMES = 64;

// Builds NAMES names from a prefix of state.range(0) characters; build(prefix, i)
// makes name i, keeps the optimiser from dropping it, and lets it go.
template <class Build>
void names(benchmark::State& state, Build build)
{
  const std::string prefix(static_cast<size_t>(state.range(0)), 'p');
  for(auto _ : state) {
    for(int i = 0; i < NAMES; ++i) build(prefix.c_str(), i);
  }
  state.SetItemsProcessed(state.iterations() * NAMES);
}

void BM_str_names(benchmark::State& state)
{
  names(state, [](const char* prefix, const int i) {
    char num[16];
    str filename;
    str_init(nullptr, &filename);
    str_set(&filename, prefix);
    str_append_char(&filename, '_');
    std::snprintf(num, sizeof num, "%d", i);
    str_append(&filename, num);
    str_append(&filename, ".stl");
    benchmark::DoNotOptimize(str_get(&filename));
    str_release(&filename);
  });
}

void BM_basic_string_names(benchmark::State& state)
{
  names(state, [](const char* prefix, const int i) {
    char num[16];
    counted_string filename;
    filename = prefix;
    filename += '_';
    std::snprintf(num, sizeof num, "%d", i);
    filename += num;
    filename += ".stl";
    benchmark::DoNotOptimize(filename.c_str());
  });
}

} // namespace

// On a shared machine the fastest repetition is the steadiest figure:
// run with --benchmark_repetitions=N to get it next to the mean and median.
double fastest(const std::vector<double>& runs)
{
  return *std::min_element(runs.begin(), runs.end());
}

BENCHMARK(BM_str_names)->Arg(10)->Arg(40)->ComputeStatistics("min", fastest);
BENCHMARK(BM_basic_string_names)->Arg(10)->Arg(40)->ComputeStatistics("min", fastest);
