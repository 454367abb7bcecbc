// time_dump against one snprintf of the same "%li %s" items.
#include <vesk/clock_time.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t S = 1000000000;
constexpr int ALL = TIME_NSEC | TIME_USEC | TIME_MSEC | TIME_SEC | TIME_MIN | TIME_HOUR | TIME_DAY;
// 1 day 2 hours 3 mins 4 secs 5 msecs 6 usecs.
constexpr struct time sample = {86400 + 2 * 3600 + 3 * 60 + 4, 5 * 1000000 + 6 * 1000};

// The reference: the whole text in one call, final blank included.
int reference(char* buffer, size_t size, const long* counts)
{
  return std::snprintf(buffer, size, "%li %s%li %s%li %s%li %s%li %s%li %s", counts[0], "day ", counts[1],
                       "hours ", counts[2], "mins ", counts[3], "secs ", counts[4], "msecs ", counts[5], "usecs ");
}

void BM_snprintf_reference(benchmark::State& state)
{
  long counts[] = {1, 2, 3, 4, 5, 6};
  char buffer[128];
  for(auto _ : state) {
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(reference(buffer, sizeof buffer, counts));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_snprintf_reference);

void BM_time_dump(benchmark::State& state)
{
  struct time t = sample;
  char buffer[128];
  size_t len = 0;

  // The bytes must be the reference's, less its final blank.
  const long counts[] = {1, 2, 3, 4, 5, 6};
  char expected[128];
  const int n = reference(expected, sizeof expected, counts);
  expected[n - 1] = '\0';
  time_dump(&t, ALL, &len, buffer, sizeof buffer);
  if(std::strcmp(buffer, expected) != 0 || len != static_cast<size_t>(n - 1)) {
    state.SkipWithError("time_dump text differs from the snprintf reference");
    return;
  }

  for(auto _ : state) {
    benchmark::DoNotOptimize(t);
    time_dump(&t, ALL, &len, buffer, sizeof buffer);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_time_dump);

// Measuring only: a NULL buffer.
void BM_time_dump_length_only(benchmark::State& state)
{
  struct time t = sample;
  size_t len = 0;
  for(auto _ : state) {
    benchmark::DoNotOptimize(t);
    time_dump(&t, ALL, &len, nullptr, 0);
    benchmark::DoNotOptimize(len);
  }
}
BENCHMARK(BM_time_dump_length_only);

} // namespace
