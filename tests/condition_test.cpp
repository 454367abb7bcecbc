// Condition variables: counted memory, and waking one or all of the waiters.
#include <vesk/condition.h>
#include <vesk/mem_allocator.h>
#include <vesk/mutex.h>

#include "link_seams.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class Cond : public MemoryFixture {};
class ConditionThreads : public MemoryFixture {};

} // namespace

TEST_F(Cond, CreateTakesOneCountedBlockOfThePlatformSize)
{
  const int calls = mem_alloc_seam.calls();
  cond* c = cond_create();
  ASSERT_NE(c, nullptr);
  // The seam saw libvesk's own request: the interposition works.
  EXPECT_EQ(mem_alloc_seam.calls(), calls + 1);
  EXPECT_EQ(mem_alloc_seam.last_size(), sizeof(pthread_cond_t));
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(c));
  cond_destroy(c);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

TEST_F(Cond, CreateWithoutMemoryReturnsNull)
{
  mem_alloc_seam.set_gate([] { return false; });
  cond* c = cond_create();
  mem_alloc_seam.set_gate(nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

// ---- Waiters -------------------------------------------------------------------

namespace {

// Waiters that each call cond_wait exactly once (no predicate loop), so that
// every return from cond_wait is seen and counted.
class Waiters {
public:
  Waiters()
  {
    m_ = mutex_create();
    c_ = cond_create();
    progress_ = cond_create();
  }
  ~Waiters()
  {
    for(auto& t : threads_) t.join();
    cond_destroy(progress_);
    cond_destroy(c_);
    mutex_destroy(m_);
  }
  bool ready() const { return m_ && c_ && progress_; }

  // Starts n waiters and returns once all of them sleep in cond_wait: each
  // released the mutex inside cond_wait before this thread could take it.
  void start(int n)
  {
    for(int i = 0; i < n; ++i) threads_.emplace_back([this] { wait_once(); });
    mutex_lock(m_);
    while(waiting_ < n) cond_wait(progress_, m_);
    mutex_unlock(m_);
  }

  // Returns once at least n waiters have returned from cond_wait.
  void await_returns(int n)
  {
    mutex_lock(m_);
    while(returned_ < n) cond_wait(progress_, m_);
    mutex_unlock(m_);
  }

  int returned()
  {
    mutex_lock(m_);
    const int n = returned_;
    mutex_unlock(m_);
    return n;
  }

  int held_on_return() const { return held_on_return_.load(); }
  cond* condition() { return c_; }
  mutex* lock() { return m_; }

private:
  void wait_once()
  {
    mutex_lock(m_);
    ++waiting_;
    cond_signal(progress_);
    cond_wait(c_, m_);
    // The handle is the platform mutex: the waiter holds it again, so trying
    // to take it once more reports it busy.
    if(pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(m_)) == EBUSY) ++held_on_return_;
    ++returned_;
    cond_signal(progress_);
    mutex_unlock(m_);
  }

  mutex* m_ = nullptr;
  cond* c_ = nullptr;
  cond* progress_ = nullptr;  // tells the test thread that a waiter moved on
  int waiting_ = 0;           // guarded by m_
  int returned_ = 0;          // guarded by m_
  std::atomic<int> held_on_return_{0};
  std::vector<std::thread> threads_;
};

// Long enough for a woken thread to return; a thread still asleep after it was
// not woken.
void settle()
{
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

TEST_F(ConditionThreads, SignalWakesOneWaiterAndBroadcastTheRest)
{
  Waiters w;
  ASSERT_TRUE(w.ready());
  w.start(2);

  cond_signal(w.condition());
  w.await_returns(1);
  settle();
  EXPECT_EQ(w.returned(), 1);

  cond_broadcast(w.condition());
  w.await_returns(2);
  EXPECT_EQ(w.held_on_return(), 2);
}

TEST_F(ConditionThreads, BroadcastWakesEveryWaiter)
{
  Waiters w;
  ASSERT_TRUE(w.ready());
  w.start(2);
  mutex_lock(w.lock());  // signalling with the mutex held is allowed too
  cond_broadcast(w.condition());
  mutex_unlock(w.lock());
  w.await_returns(2);
  EXPECT_EQ(w.returned(), 2);
  EXPECT_EQ(w.held_on_return(), 2);
}

TEST_F(ConditionThreads, SignalsWithoutWaitersAreNotKept)
{
  Waiters w;
  ASSERT_TRUE(w.ready());
  cond_signal(w.condition());
  cond_broadcast(w.condition());
  // A waiter arriving afterwards still sleeps until it is signalled.
  w.start(1);
  settle();
  EXPECT_EQ(w.returned(), 0);
  cond_signal(w.condition());
  w.await_returns(1);
  EXPECT_EQ(w.held_on_return(), 1);
}
