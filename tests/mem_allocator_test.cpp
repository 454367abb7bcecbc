// Process-wide counted memory and the regular allocator.
#include <vesk/mem_allocator.h>
#include <vesk/mem_lifo_allocator.h>
#include <vesk/mem_proxy_allocator.h>

#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests whether the address is a whole multiple of alignment. alignment must not be 0.
// AlignedAllocation only calls this for accepted rows, where the guaranteed value is at least 8.
bool aligned_to(const void* p, size_t alignment)
{
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

class Mem : public MemoryFixture {};

// A regular allocator set up for each test.
class Regular : public Mem {
protected:
  // A fatal failure here skips the test body. TearDown still runs afterwards.
  void SetUp() override { ASSERT_EQ(mem_init_regular_allocator(&allocator_), 0); }
  // Each Regular test must give back every block before shutdown. The count is checked first
  // because shutdown clears the record that MEM_ALLOCATED_SIZE reads.
  void TearDown() override
  {
    EXPECT_EQ(MEM_ALLOCATED_SIZE(&allocator_), 0u);
    mem_shutdown_regular_allocator(&allocator_);
  }
  // Returns what MEM_DUMP wrote into a buffer of len bytes. The extra byte, pre-filled with 'x',
  // lets the check see whether the text was terminated inside len. For len 0 the buffer is never
  // read, since nothing is written there. The return value must equal the length of the whole text
  // whatever len is. For example, len 10 gives "0 bytes a" and still reports 35.
  std::string dump(size_t len = 128)
  {
    std::vector<char> buffer(len + 1, 'x');
    const size_t n = MEM_DUMP(&allocator_, buffer.data(), len);
    EXPECT_EQ(n, std::strlen(full_dump().c_str()));
    return len ? std::string(buffer.data()) : std::string();
  }
  // Assumes the complete dump fits in 256 bytes. It gives the length that dump() compares
  // MEM_DUMP's return value against.
  std::string full_dump()
  {
    char buffer[256];
    MEM_DUMP(&allocator_, buffer, sizeof buffer);
    return buffer;
  }
  mem_allocator allocator_{};
};

} // namespace

// ---- Process-wide functions ----------------------------------------------------

TEST_F(Mem, AllocCountsTheUsableSize)
{
  // Measured here rather than taken from memory_at_start_, so only this block's effect is
  // compared.
  const size_t before = mem_allocated_size();
  void* p = mem_alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(mem_size(p), 100u);
  // The process total grows by the usable size mem_size reports, which may exceed the 100 bytes
  // requested.
  EXPECT_EQ(mem_allocated_size(), before + mem_size(p));
  std::memset(p, 0xab, mem_size(p));  // the whole usable size is the caller's
  mem_rm(p);
  EXPECT_EQ(mem_allocated_size(), before);
}

TEST_F(Mem, RefusedRequestsCountNothing)
{
  EXPECT_EQ(mem_alloc(0), nullptr);
  EXPECT_EQ(mem_calloc(0, 8), nullptr);
  EXPECT_EQ(mem_calloc(8, 0), nullptr);
  // A product that overflows size_t must not yield a small block.
  EXPECT_EQ(mem_calloc(SIZE_MAX / 2, 3), nullptr);
  // SIZE_MAX * SIZE_MAX wraps to exactly 1 in size_t. A calloc that multiplied without checking
  // would hand back a one-byte block.
  EXPECT_EQ(mem_calloc(SIZE_MAX, SIZE_MAX), nullptr);
  // More than the heap can give.
  EXPECT_EQ(mem_alloc(SIZE_MAX - 64), nullptr);
  // Null is accepted by both calls. Its size is 0 and removing it changes no count.
  EXPECT_EQ(mem_size(nullptr), 0u);
  mem_rm(nullptr);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

TEST_F(Mem, CallocZeroFills)
{
  // The 111 bytes asked for are checked byte by byte. Any extra usable bytes are not required to
  // be zero.
  auto* p = static_cast<unsigned char*>(mem_calloc(37, 3));
  ASSERT_NE(p, nullptr);
  for(int i = 0; i < 37 * 3; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(p));
  mem_rm(p);
}

TEST_F(Mem, AlignedAllocation)
{
  struct row {
    size_t alignment;
    bool accepted;
    size_t guaranteed;
  };
  // Rows refused: 0, the non-powers of two 3 and 12, and 65536, which is above the largest
  // accepted alignment of 32768. Alignments 1 and 2 are accepted but only promised 8-byte
  // alignment. From 16 up, the address must meet the request.
  const row rows[] = {{0, false, 0},   {3, false, 0},    {65536, false, 0}, {12, false, 0},
                      {1, true, 8},    {2, true, 8},     {8, true, 8},      {16, true, 16},
                      {4096, true, 4096}, {32768, true, 32768}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.alignment);
    void* p = mem_alloc_aligned(64, r.alignment);
    if(!r.accepted) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(mem_allocated_size(), memory_at_start_);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, r.guaranteed));
    EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(p));
    mem_rm(p);
  }
  // A zero size is refused even with a valid alignment.
  EXPECT_EQ(mem_alloc_aligned(0, 16), nullptr);
}

TEST_F(Mem, Realloc)
{
  // A null block allocates.
  auto* p = static_cast<char*>(mem_realloc(nullptr, 100));
  ASSERT_NE(p, nullptr);
  // The total counts the block's usable size, not the 100 bytes requested.
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(p));
  std::memcpy(p, "payload", 8);

  // Growing keeps the contents and counts the new block only.
  p = static_cast<char*>(mem_realloc(p, 100000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "payload");
  // Only the new block's size is counted, so the old block's usable size was taken off when it
  // moved.
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(p));

  // A failed resize leaves the old block valid and still counted.
  EXPECT_EQ(mem_realloc(p, SIZE_MAX - 64), nullptr);
  // The contents are still readable through the old pointer after the refused resize.
  EXPECT_STREQ(p, "payload");
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(p));

  // Size 0 releases.
  EXPECT_EQ(mem_realloc(p, 0), nullptr);
  // Back to the baseline: the released block is no longer counted.
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

// Four threads allocate 16 to 315 bytes and resize every third block to 500. On odd steps each
// thread frees its oldest block, and at the end it frees all that remain. Any counter update lost
// to a race would leave the process total off.
TEST_F(Mem, CountsStayExactUnderConcurrentUse)
{
  std::vector<std::thread> threads;
  for(int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for(int i = 0; i < 2000; ++i) {
        blocks.push_back(mem_alloc(16 + (i * 7 + t) % 300));
        if(i % 3 == 0) blocks.back() = mem_realloc(blocks.back(), 500);
        if(i % 2) {
          mem_rm(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for(void* b : blocks) mem_rm(b);
    });
  }
  for(auto& th : threads) th.join();
}

// ---- Regular allocators ----------------------------------------------------------

TEST(RegularSetUp, NullRecordIsRefused)
{
  // A null record is refused with result 1, not a crash.
  EXPECT_EQ(mem_init_regular_allocator(nullptr), 1);
}

TEST_F(Regular, FreshAllocatorDump)
{
  // The fresh allocator reports zero bytes in zero allocations.
  EXPECT_EQ(dump(64), "0 bytes allocated in 0 allocations.");
  // A null buffer of length 0 still gets the full text length: 35 characters for "0 bytes
  // allocated in 0 allocations.".
  EXPECT_EQ(MEM_DUMP(&allocator_, nullptr, 0), 35u);
}

TEST_F(Regular, DumpIsCutToTheBuffer)
{
  struct row {
    size_t len;
    std::string expected;
  };
  // A length n keeps n - 1 characters and the terminator. Length 1 gives only the terminator,
  // length 35 drops the final period, and 36 holds the whole text.
  const row rows[] = {{10, "0 bytes a"}, {1, ""}, {35, "0 bytes allocated in 0 allocations"},
                      {36, "0 bytes allocated in 0 allocations."}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.len);
    EXPECT_EQ(dump(r.len), r.expected);
  }
  // A zero length writes nothing at all, not even a terminator. The buffer keeps "abc" and the
  // call still returns 35.
  char untouched[4] = "abc";
  EXPECT_EQ(MEM_DUMP(&allocator_, untouched, 0), 35u);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(Regular, CountsBlocksInItselfAndInTheProcessTotal)
{
  const size_t process_before = mem_allocated_size();
  void* p = MEM_ALLOC(&allocator_, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(mem_size(p), 100u);
  // The allocator's own count, the size it reports for p and the process-wide size all agree on
  // the usable size.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&allocator_), mem_size(p));
  EXPECT_EQ(MEM_SIZE(&allocator_, p), mem_size(p));
  EXPECT_EQ(mem_allocated_size(), process_before + mem_size(p));
  // The dump prints the plural "allocations" even for a count of one.
  EXPECT_EQ(dump(), std::to_string(mem_size(p)) + " bytes allocated in 1 allocations.");
  MEM_RM(&allocator_, p);
  // Removing null through the allocator is ignored.
  MEM_RM(&allocator_, nullptr);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&allocator_), 0u);
  EXPECT_EQ(mem_allocated_size(), process_before);
  EXPECT_EQ(dump(), "0 bytes allocated in 0 allocations.");
}

TEST_F(Regular, SetUpCountsItsOwnCounterInTheProcessTotal)
{
  mem_allocator second{};
  const size_t before = mem_allocated_size();
  ASSERT_EQ(mem_init_regular_allocator(&second), 0);
  EXPECT_GT(mem_allocated_size(), before);
  // Set-up takes exactly one block for its counter, which second.data points to. That block's
  // usable size is the whole growth in the process total.
  EXPECT_EQ(mem_size(second.data), mem_allocated_size() - before);
  mem_shutdown_regular_allocator(&second);
  // Shutdown gives the counter block back, returning the total to where it was before set-up.
  EXPECT_EQ(mem_allocated_size(), before);
  // A torn-down record has all nine fields null.
  const mem_allocator cleared{};
  // Compared byte for byte against a value-initialised record.
  EXPECT_EQ(std::memcmp(&second, &cleared, sizeof cleared), 0);
}

TEST_F(Regular, RefusedRequestsReturnNullAndCountNothing)
{
  EXPECT_EQ(MEM_ALLOC(&allocator_, 0), nullptr);
  EXPECT_EQ(MEM_CALLOC(&allocator_, 0, 8), nullptr);
  EXPECT_EQ(MEM_CALLOC(&allocator_, 8, 0), nullptr);
  EXPECT_EQ(MEM_CALLOC(&allocator_, SIZE_MAX / 2, 3), nullptr);
  for(size_t alignment : {size_t{0}, size_t{3}, size_t{65536}})
    EXPECT_EQ(MEM_ALLOC_ALIGNED(&allocator_, 64, alignment), nullptr) << alignment;
  EXPECT_EQ(MEM_ALLOC_ALIGNED(&allocator_, 0, 16), nullptr);
  // Realloc of null to size 0 neither allocates nor counts.
  EXPECT_EQ(MEM_REALLOC(&allocator_, nullptr, 0), nullptr);
  EXPECT_EQ(dump(), "0 bytes allocated in 0 allocations.");
}

TEST_F(Regular, CallocAndAlignedBlocksAreCounted)
{
  auto* zeros = static_cast<unsigned char*>(MEM_CALLOC(&allocator_, 10, 10));
  ASSERT_NE(zeros, nullptr);
  for(int i = 0; i < 100; ++i) ASSERT_EQ(zeros[i], 0);
  // 32768 is the largest alignment accepted.
  void* aligned = MEM_ALLOC_ALIGNED(&allocator_, 64, 32768);
  ASSERT_NE(aligned, nullptr);
  EXPECT_TRUE(aligned_to(aligned, 32768));
  // The allocator's count is the sum of both blocks' usable sizes.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&allocator_), mem_size(zeros) + mem_size(aligned));
  EXPECT_EQ(dump(), std::to_string(mem_size(zeros) + mem_size(aligned)) + " bytes allocated in 2 allocations.");
  MEM_RM(&allocator_, zeros);
  MEM_RM(&allocator_, aligned);
}

TEST_F(Regular, Realloc)
{
  auto* p = static_cast<char*>(MEM_REALLOC(&allocator_, nullptr, 50));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "kept", 5);
  // Realloc from null counts as one allocation.
  EXPECT_EQ(dump(), std::to_string(mem_size(p)) + " bytes allocated in 1 allocations.");

  p = static_cast<char*>(MEM_REALLOC(&allocator_, p, 5000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "kept");
  // Growing replaces the block: still one allocation, now sized by the new block.
  EXPECT_EQ(dump(), std::to_string(mem_size(p)) + " bytes allocated in 1 allocations.");

  // A failed resize keeps the block valid and counted.
  EXPECT_EQ(MEM_REALLOC(&allocator_, p, SIZE_MAX - 64), nullptr);
  EXPECT_STREQ(p, "kept");
  EXPECT_EQ(dump(), std::to_string(mem_size(p)) + " bytes allocated in 1 allocations.");

  // A resize to 0 frees the block and takes it out of both the byte and allocation counts.
  EXPECT_EQ(MEM_REALLOC(&allocator_, p, 0), nullptr);
  EXPECT_EQ(dump(), "0 bytes allocated in 0 allocations.");
}

// Shutdown does not free blocks still in use. The block stays writable and counted in the process
// total until mem_rm releases it directly. This uses the Mem fixture so Regular's TearDown check
// does not apply.
TEST_F(Mem, ShutdownLeavesLiveBlocksToMemRm)
{
  mem_allocator allocator{};
  ASSERT_EQ(mem_init_regular_allocator(&allocator), 0);
  auto* p = static_cast<char*>(MEM_ALLOC(&allocator, 100));
  ASSERT_NE(p, nullptr);
  mem_shutdown_regular_allocator(&allocator);
  std::memcpy(p, "still usable", 13);
  EXPECT_STREQ(p, "still usable");
  EXPECT_EQ(mem_allocated_size(), memory_at_start_ + mem_size(p));
  mem_rm(p);
}

// Each of the three shutdown functions accepts null.
TEST(RegularShutdown, IgnoresANullAllocatorAsEveryShutdownDoes)
{
  mem_shutdown_regular_allocator(nullptr);
  mem_shutdown_proxy_allocator(nullptr);
  mem_shutdown_lifo_allocator(nullptr);
  // Still here, and a record set up afterwards works as ever.
  mem_allocator allocator{};
  ASSERT_EQ(mem_init_regular_allocator(&allocator), 0);
  mem_shutdown_regular_allocator(&allocator);
  // Shutdown leaves data null.
  EXPECT_EQ(allocator.data, nullptr);
}

// mem_default_allocator needs no set-up. Its counts are compared against their own starting values
// because other code may hold blocks in it.
TEST(DefaultAllocator, ServesWithoutSetUp)
{
  mem_allocator* a = &mem_default_allocator;
  const size_t own_before = MEM_ALLOCATED_SIZE(a);
  const size_t process_before = mem_allocated_size();
  void* p = MEM_ALLOC(a, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(a), own_before + mem_size(p));
  EXPECT_EQ(mem_allocated_size(), process_before + mem_size(p));
  MEM_RM(a, p);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(a), own_before);
  EXPECT_EQ(mem_allocated_size(), process_before);
}

// Same pattern as the process-wide test, on one regular allocator: four threads, sizes 16 to 215,
// every fourth block resized to 700. At the end the dump must show no bytes and no allocations.
TEST_F(Regular, CountersStayExactUnderConcurrentUse)
{
  mem_allocator* a = &allocator_;
  std::vector<std::thread> threads;
  for(int t = 0; t < 4; ++t) {
    threads.emplace_back([a, t] {
      std::vector<void*> blocks;
      for(int i = 0; i < 2000; ++i) {
        blocks.push_back(MEM_ALLOC(a, 16 + (i * 5 + t) % 200));
        if(i % 4 == 0) blocks.back() = MEM_REALLOC(a, blocks.back(), 700);
        if(i % 2) {
          MEM_RM(a, blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for(void* b : blocks) MEM_RM(a, b);
    });
  }
  for(auto& th : threads) th.join();
  EXPECT_EQ(dump(), "0 bytes allocated in 0 allocations.");
}
