// The LIFO allocator against its references: allocate+free pairs of 64 bytes.
//
//   lifo_bench                 in a process that never started a thread
//   lifo_bench --after_thread  after one thread was started and joined, plus
//                              every allocator shared by two threads
//
// An uncontended mutex is much cheaper before any thread has existed, so both
// runs are needed; each benchmark's label says which state it ran in. At the
// end each allocator's time is printed as a ratio of the LIFO allocator's.
//
// References: std::pmr::synchronized_pool_resource; the floor, a bump
// allocator behind the same record with one mutex around carve and free
// (the least a locked stack can do); malloc/free.
#include <vesk/mem_allocator.h>
#include <vesk/mem_lifo_allocator.h>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory_resource>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t BLOCK = 64;
// Room for long runs of interleaved frees by two threads, which pop nothing.
constexpr size_t CAPACITY = size_t{1} << 24;

// ---- The floor: bump carving under one platform mutex. A free pops the top
// block (every block here has BLOCK bytes), and the stack empties when its
// last live block is freed. ---------------------------------------------------

struct bump_state {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  unsigned char* base = nullptr;
  unsigned char* top = nullptr;
  unsigned char* end = nullptr;
  size_t live = 0;
};

void* bump_alloc(void* data, const size_t size, const char*, const unsigned int) noexcept
{
  auto* s = static_cast<bump_state*>(data);
  pthread_mutex_lock(&s->mutex);
  unsigned char* block = nullptr;
  if(size <= static_cast<size_t>(s->end - s->top)) {
    block = s->top;
    s->top += size;
    ++s->live;
  }
  pthread_mutex_unlock(&s->mutex);
  return block;
}

void bump_free(void* data, void* mem) noexcept
{
  if(!mem) return;
  auto* s = static_cast<bump_state*>(data);
  pthread_mutex_lock(&s->mutex);
  if(--s->live == 0)
    s->top = s->base;
  else if(static_cast<unsigned char*>(mem) + BLOCK == s->top)
    s->top -= BLOCK;
  pthread_mutex_unlock(&s->mutex);
}

// ---- The allocators under test, shared by every benchmark thread --------------

bump_state g_bump;
mem_allocator g_floor{};
mem_allocator g_lifo{};
std::pmr::synchronized_pool_resource* g_pool = nullptr;

const char* thread_state()
{
  return __libc_single_threaded ? "no thread yet" : "a thread has existed";
}

void run_pairs(benchmark::State& state, mem_allocator* allocator)
{
  state.SetLabel(thread_state());
  for(auto _ : state) {
    void* p = MEM_ALLOC(allocator, BLOCK);
    if(!p) {
      state.SkipWithError("allocator ran out of room");
      break;
    }
    benchmark::DoNotOptimize(p);
    MEM_RM(allocator, p);
  }
}

void lifo(benchmark::State& state)
{
  run_pairs(state, &g_lifo);
}

void bump_floor(benchmark::State& state)
{
  run_pairs(state, &g_floor);
}

void pool_resource(benchmark::State& state)
{
  state.SetLabel(thread_state());
  for(auto _ : state) {
    void* p = g_pool->allocate(BLOCK, 8);
    benchmark::DoNotOptimize(p);
    g_pool->deallocate(p, BLOCK, 8);
  }
}

void malloc_free(benchmark::State& state)
{
  state.SetLabel(thread_state());
  for(auto _ : state) {
    void* p = std::malloc(BLOCK);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

// Prints, after the usual table, each reference's time over the LIFO
// allocator's, per thread count (medians when repetitions were asked for):
// CPU time for one thread, which a busy machine disturbs least, wall time for
// two threads, where waiting for the other thread is part of the cost.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for(const Run& run : runs) {
      if(run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if(run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      auto& slot = times_[{run.threads, name}];
      const double time = run.threads == 1 ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      if(median || !slot.median) slot = {time, median};
    }
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    for(const auto& [key, time] : times_) {
      const auto lifo = times_.find({key.first, "lifo"});
      if(key.second == "lifo" || lifo == times_.end()) continue;
      std::printf("threads:%d  %s time  lifo / %-14s = %.2fx\n", key.first,
                  key.first == 1 ? "cpu" : "real", key.second.c_str(),
                  lifo->second.value / time.value);
    }
  }

private:
  struct time_T {
    double value = 0;
    bool median = false;
  };
  std::map<std::pair<int, std::string>, time_T> times_;
};

} // namespace

int main(int argc, char** argv)
{
  bool after_thread = false;
  std::vector<char*> args;
  for(int i = 0; i < argc; ++i) {
    if(std::strcmp(argv[i], "--after_thread") == 0)
      after_thread = true;
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if(benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  if(after_thread) std::thread([] {}).join();

  if(mem_init_lifo_allocator(&g_lifo, &mem_default_allocator, CAPACITY) != 0) return 2;
  g_bump.base = g_bump.top = static_cast<unsigned char*>(std::malloc(CAPACITY));
  if(!g_bump.base) return 2;
  g_bump.end = g_bump.base + CAPACITY;
  g_floor = mem_default_allocator;
  g_floor.alloc = bump_alloc;
  g_floor.rm = bump_free;
  g_floor.data = &g_bump;
  std::pmr::synchronized_pool_resource pool;
  g_pool = &pool;

  // Each reference right after the LIFO allocator, in the same run.
  const std::pair<const char*, void (*)(benchmark::State&)> benches[] = {
    {"lifo", lifo}, {"pool_resource", pool_resource}, {"bump_floor", bump_floor},
    {"malloc_free", malloc_free}};
  for(const auto& [name, fn] : benches) benchmark::RegisterBenchmark(name, fn);
  // Two threads would end the thread-free state: only in the second run.
  if(after_thread) {
    for(const auto& [name, fn] : benches) benchmark::RegisterBenchmark(name, fn)->Threads(2)->UseRealTime();
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  mem_shutdown_lifo_allocator(&g_lifo);
  std::free(g_bump.base);
  return 0;
}
