// Mutexes: exclusive ownership between lock and unlock, counted memory.
#include <vesk/mem_allocator.h>
#include <vesk/mutex.h>

#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// memory_at_start_ comes from MemoryFixture.
class Mutex : public MemoryFixture {};

} // namespace

TEST_F(Mutex, CreateAndDestroyGiveBackTheirMemory)
{
  mutex* m = mutex_create();
  ASSERT_NE(m, nullptr);
  // mutex_create takes counted memory, which mutex_destroy must return in full.
  EXPECT_GT(mem_allocated_size(), memory_at_start_);
  mutex_lock(m);
  mutex_unlock(m);
  mutex_destroy(m);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

TEST_F(Mutex, LockExcludesOtherThreads)
{
  mutex* m = mutex_create();
  ASSERT_NE(m, nullptr);
  long counter = 0;  // unprotected but for the mutex
  std::vector<std::thread> threads;
  for(int t = 0; t < 4; ++t) {
    // Each of four threads adds 20000. The read and the write are separate steps, so any overlap
    // between lock holders would lose an update and leave counter below 80000.
    threads.emplace_back([&] {
      for(int i = 0; i < 20000; ++i) {
        mutex_lock(m);
        const long seen = counter;
        counter = seen + 1;
        mutex_unlock(m);
      }
    });
  }
  // All threads are joined before counter is read and m is destroyed.
  for(auto& th : threads) th.join();
  EXPECT_EQ(counter, 4 * 20000);
  mutex_destroy(m);
}
