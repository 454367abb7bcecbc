// The fixture every suite's fixture derives from: a test gives back every
// byte of counted memory it took.
#ifndef VESK_TESTS_MEMORY_FIXTURE_H
#define VESK_TESTS_MEMORY_FIXTURE_H

#include <vesk/mem_allocator.h>

#include <gtest/gtest.h>

#include <cstddef>

// Reads mem_allocated_size() when the fixture is made and checks it when the
// fixture is destroyed: after the derived fixture's TearDown and its members'
// destructors, so that nothing a derived fixture releases late is taken for
// a leak, and no derived fixture has to chain SetUp or TearDown for it.
class MemoryFixture : public ::testing::Test {
protected:
  MemoryFixture() : memory_at_start_(mem_allocated_size()) {}
  ~MemoryFixture() override { EXPECT_EQ(mem_allocated_size(), memory_at_start_) << "memory leaked"; }

  // The process-wide total before the test and the derived fixture's members.
  const size_t memory_at_start_;
};

#endif // VESK_TESTS_MEMORY_FIXTURE_H
