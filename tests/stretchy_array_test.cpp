// Stretchy arrays: layout, growth rule, the C++ interface and the fatal stops.
#include <vesk/stretchy_array.h>

#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// memory_at_start_, from MemoryFixture, is the baseline that mem_allocated_size() is compared
// against, showing that each block is counted and given back.
class StretchyArray : public MemoryFixture {};

// The two size_t words just before the items hold the capacity and then the size.
size_t* header(void* items)
{
  // This is only meaningful for a non-null array, because a null handle has no header.
  return static_cast<size_t*>(items) - 2;
}

} // namespace

// A null handle stands for an empty array. Clearing and releasing it neither allocate nor change
// the handle.
TEST_F(StretchyArray, NullIsAnEmptyArray)
{
  int* a = nullptr;
  EXPECT_EQ(sa_size(a), 0u);
  EXPECT_EQ(sa_capacity(a), 0u);
  sa_clear(a);
  EXPECT_EQ(a, nullptr);
  sa_release(a);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

TEST_F(StretchyArray, FirstPushAllocatesAnAlignedBlockOf32)
{
  int* a = nullptr;
  sa_push(a, 42);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(header(a)[0], 32u);  // capacity word first
  EXPECT_EQ(header(a)[1], 1u);   // then the size word
  EXPECT_EQ(a[0], 42);
  // Both the header and the items are 16-byte aligned, so the two-word header keeps the item
  // alignment on a 64-bit size_t.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(header(a)) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  // One counted block of 32 ints and two header words.
  EXPECT_GE(mem_size(header(a)), 32 * sizeof(int) + 16);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(header(a)));
  sa_release(a);
}

// One slot is always kept free. With 31 items in 32 slots, the 32nd push doubles the capacity to
// 64, and the 64th push makes it 128.
TEST_F(StretchyArray, GrowsWhenTheLastSlotWouldBeFilled)
{
  int* a = nullptr;
  for(int i = 0; i < 31; ++i) sa_push(a, i);
  EXPECT_EQ(sa_capacity(a), 32u) << "31 items fit in 32 slots";
  sa_push(a, 31);
  EXPECT_EQ(sa_capacity(a), 64u);
  EXPECT_GE(mem_size(header(a)), 64 * sizeof(int) + 16);
  for(int i = 32; i < 64; ++i) sa_push(a, i);
  EXPECT_EQ(sa_capacity(a), 128u);
  ASSERT_EQ(sa_size(a), 64u);
  for(int i = 0; i < 64; ++i) ASSERT_EQ(a[i], i);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(header(a)));
  sa_release(a);
}

// The rows bear out a new capacity equal to the largest of 32, twice the old capacity, and size +
// increment. For example, 10 + 60 = 70 beats 64.
TEST_F(StretchyArray, GrowthRule)
{
  struct row {
    size_t size, capacity;  // the array before (0, 0: null)
    size_t increment, expected_capacity;
  };
  const row rows[] = {
    {0, 0, 1, 32},    // the floor
    {0, 0, 100, 100}, // the needed count above the floor
    {10, 32, 50, 64}, // doubling wins over 60
    {10, 32, 60, 70}, // the needed count wins over 64
    {31, 32, 1, 64},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.size << "/" << r.capacity << " + " << r.increment);
    int* a = nullptr;
    if(r.capacity) {
      // Growing null by the capacity gives exactly that capacity here, because every row's
      // capacity is at least the floor of 32.
      a = static_cast<int*>(sa_grow_func__(nullptr, r.capacity, sizeof(int)));
      ASSERT_EQ(sa_capacity(a), r.capacity);
      for(size_t i = 0; i < r.size; ++i) a[i] = static_cast<int>(i);
      // The size word is written directly, so the array appears to hold r.size items without
      // pushing them.
      header(a)[1] = r.size;
    }
    a = static_cast<int*>(sa_grow_func__(a, r.increment, sizeof(int)));
    EXPECT_EQ(sa_capacity(a), r.expected_capacity);
    EXPECT_EQ(sa_size(a), r.size);
    for(size_t i = 0; i < r.size; ++i) EXPECT_EQ(a[i], static_cast<int>(i));
    sa_release(a);
  }
}

// sa_clear only resets the size word, so the block and its capacity of 32 are reused.
TEST_F(StretchyArray, ClearKeepsTheBlock)
{
  int* a = nullptr;
  for(int i = 0; i < 20; ++i) sa_push(a, i);
  int* const block = a;
  const size_t held = mem_allocated_size();
  sa_clear(a);
  EXPECT_EQ(sa_size(a), 0u);
  EXPECT_EQ(sa_capacity(a), 32u);
  for(int i = 0; i < 31; ++i) sa_push(a, -i);
  EXPECT_EQ(a, block) << "31 pushes fit without allocating";
  EXPECT_EQ(mem_allocated_size(), held);
  EXPECT_EQ(a[30], -30);
  sa_release(a);
}

TEST_F(StretchyArray, WorksForAnyItemTypeAndThroughAPointer)
{
  struct point {
    double x, y, z;
  };
  point* points = nullptr;
  for(int i = 0; i < 40; ++i) sa_push(points, (point{double(i), 2.0 * i, 3.0 * i}));
  ASSERT_EQ(sa_size(points), 40u);
  EXPECT_EQ(points[39].z, 117.0);
  sa_release(points);

  // The common call with a dereferenced handle address: no cast needed.
  int* handle = nullptr;
  int** address = &handle;
  // Pushing through *address updates handle itself, so handle sees each reallocation.
  for(int i = 0; i < 33; ++i) sa_push(*address, i);
  EXPECT_EQ(sa_size(handle), 33u);
  EXPECT_EQ(handle[32], 32);
  sa_release(*address);
}

using StretchyArrayDeathTest = StretchyArray;

TEST_F(StretchyArrayDeathTest, ItemSizeZeroStops)
{
  // The expected message pins the header line and the function that asserts on an item size of
  // zero.
  EXPECT_DEATH(sa_grow_func__(nullptr, 1, 0), "stretchy_array\\.h:83: .*sa_grow_func__.*Assertion `itemsize' failed");
}

TEST_F(StretchyArrayDeathTest, ExhaustedMemoryStops)
{
  // More items than the heap can hold, and more than size_t can count.
  for(size_t increment : {size_t{1} << 60, SIZE_MAX / 2}) {
    // 2^60 ints need 2^62 bytes, more than any heap can give, and SIZE_MAX / 2 ints overflow
    // size_t once multiplied by sizeof(int). Both must print the memory message before the
    // assertion.
    EXPECT_DEATH(sa_grow_func__(nullptr, increment, sizeof(int)),
                 "Unsufficient memory\n.*stretchy_array\\.h:92: .*sa_grow_func__.*Assertion `0' failed")
      << increment;
  }
  int* a = nullptr;
  sa_push(a, 1);
  // EXPECT_DEATH runs its statement in a child process, so the assignment never reaches a here and
  // the block from the push is still the one released.
  EXPECT_DEATH(a = static_cast<int*>(sa_grow_func__(a, size_t{1} << 60, sizeof(int))),
               "Unsufficient memory\n.*stretchy_array\\.h:92: .*Assertion `0' failed");
  sa_release(a);
}
