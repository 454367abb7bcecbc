// The fixture and helpers shared by the tests of brix on the recording fake
// of gmsh.
#ifndef TESTS_BRIX_FAKE_H
#define TESTS_BRIX_FAKE_H

#include "brix.h"
#include "fake_gmsh.h"
#include "gmsh_compat.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using calls_T = std::vector<std::string>;

// Each test starts with a clean fake, a closed model and nothing on stderr,
// and must give back every byte it took.
class BrixFake : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_gmsh::reset();
    memory_at_start_ = mem_allocated_size();
    testing::internal::CaptureStderr();
  }
  void TearDown() override
  {
    const std::string unread = testing::internal::GetCapturedStderr();
    if(open_) brix_release();
    EXPECT_EQ(unread, "") << "messages not checked by the test";
    EXPECT_EQ(mem_allocated_size(), memory_at_start_) << "memory leaked";
  }
  // Opens the model and forgets the calls and messages this took.
  void open()
  {
    ASSERT_EQ(brix_init(), 0);
    open_ = true;
    fake_gmsh::reset();
  }
  void close()
  {
    brix_release();
    open_ = false;
  }
  // Messages written since the last read.
  std::string messages()
  {
    std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
  }

  bool open_ = false;
  size_t memory_at_start_ = 0;
};

inline const calls_T init_calls = {
  gmsh_compat::since_4_9 ? "gmshInitialize(0, null, 1, 0)" : "gmshInitialize(0, null, 1)",
  "gmshModelAdd(\"model\")",
  "gmshOptionSetNumber(\"Mesh.StlOneSolidPerSurface\", 2)",
  "gmshOptionSetNumber(\"Mesh.MeshSizeFromPoints\", 0)",
  "gmshOptionSetNumber(\"Mesh.MeshSizeFromCurvature\", 1)",
  "gmshOptionSetNumber(\"Mesh.MinimumElementsPerTwoPi\", 36)",
  "gmshOptionSetNumber(\"Mesh.MeshSizeExtendFromBoundary\", 0)",
};

// A handle holding the given ints.
inline brix_geom_T handle_of(const std::vector<int>& ints)
{
  brix_geom_T h = BRIX_GEOM_NULL;
  for(int v : ints) sa_push(h, v);
  return h;
}

inline std::vector<int> contents(const brix_geom_T h)
{
  return std::vector<int>(h, h + sa_size(h));
}

// All that a failed call must leave as it was: a handle's block, size,
// capacity and ints.
struct handle_state {
  const int* block;
  size_t size;
  size_t capacity;
  std::vector<int> ints;
  bool operator==(const handle_state&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const handle_state& h)
  {
    os << static_cast<const void*>(h.block) << " size " << h.size << " capacity " << h.capacity << " {";
    for(int v : h.ints) os << " " << v;
    return os << " }";
  }
};

inline handle_state state_of(const brix_geom_T h)
{
  return {h, sa_size(h), sa_capacity(h), contents(h)};
}

#endif
