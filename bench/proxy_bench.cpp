// The proxy allocator against its floor: allocate+free pairs of 64 bytes.
//
//   proxy_bench                 in a process that never started a thread
//   proxy_bench --after_thread  after one thread was started and joined, plus
//                               both allocators shared by two threads
//
// An uncontended mutex is much cheaper before any thread has existed, so both
// runs are needed; each benchmark's label says which state it ran in. The
// last lines give the proxy's time over the floor's, per thread count. On a
// busy machine compare medians of interleaved runs:
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//
// The floor is the least a tracking allocator can do: the wrapped allocator's
// alloc_aligned and rm, and one lock around one list link and one around one
// unlink, with the same mutex interface. "wrapped" is the wrapped regular
// allocator alone, for the cost of the lock and list.
#include <vesk/mem_allocator.h>
#include <vesk/mem_proxy_allocator.h>
#include <vesk/mutex.h>

#include <benchmark/benchmark.h>

#include <sys/single_threaded.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t BLOCK = 64;
constexpr size_t NODE = 40;  // the room the proxy's header takes

struct node {
  node* next;
  node* prev;
};

struct floor_state {
  mem_allocator* wrapped;
  mutex* lock;
  node* head;
};

void* floor_alloc(void* data, const size_t size, const char*, const unsigned int) noexcept
{
  auto* s = static_cast<floor_state*>(data);
  auto* n = static_cast<node*>(MEM_ALLOC_ALIGNED(s->wrapped, size + NODE, 8));
  if(!n) return nullptr;
  n->prev = nullptr;
  mutex_lock(s->lock);
  n->next = s->head;
  if(n->next) n->next->prev = n;
  s->head = n;
  mutex_unlock(s->lock);
  return reinterpret_cast<char*>(n) + NODE;
}

void floor_free(void* data, void* mem) noexcept
{
  if(!mem) return;
  auto* s = static_cast<floor_state*>(data);
  auto* n = reinterpret_cast<node*>(static_cast<char*>(mem) - NODE);
  mutex_lock(s->lock);
  if(n->prev) n->prev->next = n->next;
  else s->head = n->next;
  if(n->next) n->next->prev = n->prev;
  mutex_unlock(s->lock);
  MEM_RM(s->wrapped, n);
}

// Shared by every benchmark thread.
mem_allocator g_wrapped{};
mem_allocator g_proxy{};
floor_state g_floor_state{};
mem_allocator g_floor{};

void run_pairs(benchmark::State& state, mem_allocator* allocator)
{
  state.SetLabel(__libc_single_threaded ? "no thread yet" : "a thread has existed");
  for(auto _ : state) {
    void* p = MEM_ALLOC(allocator, BLOCK);
    benchmark::DoNotOptimize(p);
    MEM_RM(allocator, p);
  }
}

// Keeps each run's time (the median when repetitions were asked for) to
// print the proxy over its floor at the end.
class FloorRatio : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for(const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if(run.error_occurred || (aggregate && run.aggregate_name != "median")) continue;
      const std::string& name = run.run_name.function_name;
      const size_t slot = run.threads == 1 ? 0 : 1;
      // One thread: CPU time, which other processes on the machine disturb
      // least. Two threads: real time, waits for the lock included.
      const double time = slot ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      if(name == "proxy") proxy_[slot] = time;
      if(name == "floor") floor_[slot] = time;
    }
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const char* what[] = {"one thread", "two threads"};
    for(size_t slot = 0; slot < 2; ++slot) {
      if(proxy_[slot] > 0 && floor_[slot] > 0)
        std::printf("%s: proxy / floor = %.3fx\n", what[slot], proxy_[slot] / floor_[slot]);
    }
  }

private:
  double proxy_[2] = {0, 0};
  double floor_[2] = {0, 0};
};

} // namespace

int main(int argc, char** argv)
{
  bool after_thread = false;
  std::vector<char*> args;
  for(int i = 0; i < argc; ++i) {
    if(std::strcmp(argv[i], "--after_thread") == 0) after_thread = true;
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if(benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  if(after_thread) std::thread([] {}).join();

  if(mem_init_regular_allocator(&g_wrapped) != 0) return 2;
  if(mem_init_proxy_allocator(&g_proxy, &g_wrapped) != 0) return 2;
  g_floor_state = {&g_wrapped, mutex_create(), nullptr};
  if(!g_floor_state.lock) return 2;
  g_floor = mem_default_allocator;
  g_floor.alloc = floor_alloc;
  g_floor.rm = floor_free;
  g_floor.data = &g_floor_state;

  // The floor right after the proxy, in the same run.
  const std::pair<const char*, mem_allocator*> allocators[] = {
    {"proxy", &g_proxy}, {"floor", &g_floor}, {"wrapped", &g_wrapped}};
  for(const auto& [name, allocator] : allocators)
    benchmark::RegisterBenchmark(name, run_pairs, allocator);
  // Two threads would end the thread-free state: only in the second run.
  if(after_thread) {
    for(const auto& [name, allocator] : allocators)
      benchmark::RegisterBenchmark(name, run_pairs, allocator)->Threads(2)->UseRealTime();
  }

  FloorRatio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Every pair gave its block back.
  const bool empty = MEM_ALLOCATED_SIZE(&g_proxy) == 0 && !g_floor_state.head;
  mutex_destroy(g_floor_state.lock);
  mem_shutdown_proxy_allocator(&g_proxy);
  mem_shutdown_regular_allocator(&g_wrapped);
  return empty ? 0 : 3;
}
