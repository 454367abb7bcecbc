// Proxy allocator: set-up and its failure paths, block layout, call sites,
// realloc, allocated size, dump text and truncation, and concurrent use.
#include <vesk/mem_allocator.h>
#include <vesk/mem_proxy_allocator.h>

#include "memory_fixture.h"
#include "link_seams.h"
#include "recording_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises a proxy allocator that wraps another mem_allocator, puts a 40-byte header (or a larger
// aligned offset) before each caller block, and keeps live blocks in a list that feeds
// allocated-size totals and a text dump. Most tests wrap a recording allocator, so each request
// the proxy passes down can be checked, with its size, alignment and call site, along with each
// release. Others stack the proxy on the regular allocator or on a second proxy. Shutdown returns
// only the proxy's state, so blocks still live stay in the wrapped allocator. The Proxy fixture's
// TearDown requires every block to be released first.
constexpr const char* PROXY_FILE = "src/mem_proxy_allocator";
// Distance from the raw block to the caller's pointer at the default alignment of 8. Since 40 is
// already a multiple of 8, no padding is added; the alignment table below shows 16 giving 48.
constexpr size_t HEADER_SIZE = 40;

bool aligned_to(const void* p, size_t alignment)
{
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

bool all_null(const mem_allocator& a)
{
  // Failed set-up and shutdown are both expected to leave the record in this fully cleared state.
  return !a.alloc && !a.calloc && !a.realloc && !a.alloc_aligned && !a.rm && !a.mem_size &&
         !a.allocated_size && !a.dump && !a.data;
}

// A record filled with bytes that are no valid pointers, as a stack record is
// before its set-up.
mem_allocator garbage_record()
{
  mem_allocator a;
  // Every byte is set to the pattern, so any field that set-up leaves as it found it shows up as
  // non-null in all_null.
  std::memset(static_cast<void*>(&a), 0xab, sizeof a);
  return a;
}

// The text of dump with a large enough buffer.
std::string full_dump(mem_allocator* a)
{
  // Filled with 'x' rather than zero, so an unwritten buffer carries no NUL.
  std::vector<char> buffer(4096, 'x');
  const size_t n = MEM_DUMP(a, buffer.data(), buffer.size());
  // One character of the buffer is held back from the text, so a result below size - 1 means
  // nothing was cut.
  EXPECT_LT(n, buffer.size() - 1);
  // A zero result leaves the 'x' bytes unterminated, so they must not be read as a C string.
  return n ? std::string(buffer.data()) : std::string();
}

// One dump entry as a caller reads it.
std::string entry(size_t usable, const std::string& site, bool older_follows)
{
  // Entries are joined by newlines and the last has none. For example, entry(136, "a.c:3", false)
  // gives "136 bytes allocated at a.c:3.".
  return std::to_string(usable) + " bytes allocated at " + site + (older_follows ? ".\n" : ".");
}

// Plain fixture for tests that set up and shut down their own allocators.
class ProxyBase : public MemoryFixture {};
class ProxyThreads : public MemoryFixture {};

// A live proxy over a recording allocator that fills the blocks it makes
// with a pattern, so that zero-filling is seen to be done by the proxy.
class Proxy : public ProxyBase {
protected:
  // Sets up the proxy over the pattern-filling recording allocator. Right after set-up the wrapped
  // allocator holds only the proxy's state, so its allocated size at that point is kept as
  // state_size_. Once forget has run, the tests below count requests and releases from zero.
  void SetUp() override
  {
    wrapped_.fill_with(0xcd);
    ASSERT_EQ(mem_init_proxy_allocator(&proxy_, wrapped_.record()), 0);
    state_size_ = MEM_ALLOCATED_SIZE(wrapped_.inner());
    wrapped_.forget();
  }
  // Every Proxy test must release all its blocks, since a nonzero total fails here. Shutdown must
  // then clear every field.
  void TearDown() override
  {
    EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), 0u);
    mem_shutdown_proxy_allocator(&proxy_);
    EXPECT_TRUE(all_null(proxy_));
  }
  // The raw block the wrapped allocator gave for p, which lies at this offset in it.
  void* raw(void* p, size_t offset) { return static_cast<char*>(p) - offset; }

  // Records each request and release the proxy makes; refuse_nth makes a chosen request fail.
  recording_allocator wrapped_;
  mem_allocator proxy_{};
  size_t state_size_ = 0;  // usable size of the proxy's own state
};

} // namespace

// ---- Set-up and tear-down -------------------------------------------------------

TEST_F(ProxyBase, NullArgumentsAreRefusedAndLeaveTheRecordCleared)
{
  mem_allocator regular{};
  ASSERT_EQ(mem_init_regular_allocator(&regular), 0);
  // A null record is refused with 1, whatever the wrapped allocator is.
  EXPECT_EQ(mem_init_proxy_allocator(nullptr, &regular), 1);
  EXPECT_EQ(mem_init_proxy_allocator(nullptr, nullptr), 1);
  // Whatever the record held is not taken for a live proxy.
  mem_allocator record = garbage_record();
  // With a null wrapped allocator the record is still cleared, so no stale garbage pointers remain
  // in it.
  EXPECT_EQ(mem_init_proxy_allocator(&record, nullptr), 1);
  EXPECT_TRUE(all_null(record));
  // A refused set-up takes nothing from the regular allocator.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), 0u);
  mem_shutdown_regular_allocator(&regular);
}

TEST_F(ProxyBase, StateComesFromTheWrappedCallocAndGoesBackAtShutdown)
{
  recording_allocator wrapped;
  mem_allocator proxy = garbage_record();
  ASSERT_EQ(mem_init_proxy_allocator(&proxy, wrapped.record()), 0);
  // Set-up makes exactly one wrapped request: a zeroed state of one element, three pointers wide,
  // tagged with the proxy's own file and line.
  ASSERT_EQ(wrapped.requests.size(), 1u);
  const alloc_request& r = wrapped.requests[0];
  EXPECT_EQ(r.op, "calloc");
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.size, 3 * sizeof(void*));
  EXPECT_EQ(r.file, PROXY_FILE);
  EXPECT_EQ(r.line, 276u);
  EXPECT_GT(MEM_ALLOCATED_SIZE(wrapped.inner()), 0u);
  // The state counts against the wrapped allocator, not against the proxy's own total.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy), 0u);

  mem_shutdown_proxy_allocator(&proxy);
  EXPECT_TRUE(all_null(proxy));
  // Shutdown returns the state with a single release.
  EXPECT_EQ(wrapped.released.size(), 1u);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(wrapped.inner()), 0u);
}

// Refuse the first request, then the second, ... until set-up succeeds.
TEST_F(ProxyBase, EveryRefusedRequestGivesTwoAndLeavesNothingHeld)
{
  size_t refused = 0;
  // n runs 1, 2, ... and the nth wrapped request is refused each time. Once n exceeds the number
  // of requests set-up makes, nothing is refused and the loop ends.
  for(size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    recording_allocator wrapped;
    const size_t before = mem_allocated_size();
    mem_allocator proxy = garbage_record();
    wrapped.refuse_nth(n);
    const res_T res = mem_init_proxy_allocator(&proxy, wrapped.record());
    if(res == 0) {
      mem_shutdown_proxy_allocator(&proxy);
      break;
    }
    ++refused;
    // Whichever request the refusal hits, set-up returns 2, clears the record and gives back
    // whatever earlier requests obtained. This is checked both in the wrapped allocator and in the
    // global total.
    EXPECT_EQ(res, 2);
    EXPECT_TRUE(all_null(proxy));
    EXPECT_EQ(MEM_ALLOCATED_SIZE(wrapped.inner()), 0u);
    EXPECT_EQ(mem_allocated_size(), before);
    // Bounds the loop in case set-up never succeeds.
    ASSERT_LT(n, 16u) << "set-up never succeeds";
  }
  // The state request at least must have been refused once.
  EXPECT_GE(refused, 1u);
}

TEST_F(ProxyBase, RefusedMutexGivesTwoAndReleasesTheState)
{
  recording_allocator wrapped;
  mem_allocator proxy = garbage_record();
  // The call count is read before set-up, and a gate returning false makes the mutex creation
  // fail.
  const int calls = mutex_seam.calls();
  mutex_seam.set_gate([] { return false; });
  EXPECT_EQ(mem_init_proxy_allocator(&proxy, wrapped.record()), 2);
  // The gate is cleared before the checks, so later set-ups take the real path.
  mutex_seam.set_gate(nullptr);
  // The seam was in libvesk's call path, not bypassed.
  EXPECT_EQ(mutex_seam.calls(), calls + 1);
  EXPECT_TRUE(all_null(proxy));
  // The state was obtained once and released once after the mutex failed.
  EXPECT_EQ(wrapped.requests.size(), 1u);
  EXPECT_EQ(wrapped.released.size(), 1u);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(wrapped.inner()), 0u);

  // The next set-up gets a real mutex again.
  ASSERT_EQ(mem_init_proxy_allocator(&proxy, wrapped.record()), 0);
  mem_shutdown_proxy_allocator(&proxy);
}

TEST_F(ProxyBase, ShutdownLeavesLiveBlocksInTheWrappedAllocator)
{
  mem_allocator regular{};
  mem_allocator proxy{};
  ASSERT_EQ(mem_init_regular_allocator(&regular), 0);
  ASSERT_EQ(mem_init_proxy_allocator(&proxy, &regular), 0);
  // Only the proxy's state is held at this point.
  const size_t with_state = MEM_ALLOCATED_SIZE(&regular);
  void* p = MEM_ALLOC(&proxy, 100);
  ASSERT_NE(p, nullptr);
  // At the default alignment, the caller's pointer lies HEADER_SIZE past the wrapped block.
  void* raw = static_cast<char*>(p) - HEADER_SIZE;
  const size_t raw_size = MEM_SIZE(&regular, raw);
  // The proxy reports the whole wrapped block, header included, as the block's size.
  EXPECT_EQ(MEM_SIZE(&proxy, p), raw_size);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), with_state + raw_size);

  mem_shutdown_proxy_allocator(&proxy);
  EXPECT_TRUE(all_null(proxy));
  // The block stays, the state is gone.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), raw_size);
  MEM_RM(&regular, raw);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), 0u);
  mem_shutdown_regular_allocator(&regular);
}

// ---- Blocks ---------------------------------------------------------------------

TEST_F(Proxy, AlignmentsGiveTheirOffsetAndTheProxysCallSite)
{
  struct row {
    size_t alignment;
    size_t effective;
    size_t offset;
  };
  // The effective alignment is the requested one raised to at least 8. The offset is HEADER_SIZE
  // rounded up to it, so 16 gives 48 and 32 gives 64; from 64 upward the offset equals the
  // alignment.
  const row rows[] = {{1, 8, 40},      {2, 8, 40},        {4, 8, 40},       {8, 8, 40},
                      {16, 16, 48},    {32, 32, 64},      {64, 64, 64},     {128, 128, 128},
                      {4096, 4096, 4096}, {32768, 32768, 32768}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.alignment);
    // Clearing the requests for each row lets every row check exactly one request.
    wrapped_.requests.clear();
    auto* p = static_cast<unsigned char*>(MEM_ALLOC_ALIGNED(&proxy_, 100, r.alignment));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, r.effective));
    ASSERT_EQ(wrapped_.requests.size(), 1u);
    const alloc_request& q = wrapped_.requests[0];
    EXPECT_EQ(q.op, "alloc_aligned");
    // The wrapped request grows by the offset, for example 100 + 48 = 148 at alignment 16.
    EXPECT_EQ(q.size, 100 + r.offset);
    EXPECT_EQ(q.alignment, r.effective);
    EXPECT_EQ(q.file, PROXY_FILE);
    // Every aligned block is tagged with the proxy's own call site, not the caller's.
    EXPECT_EQ(q.line, 70u);
    // The alignment, high byte first, just before the block.
    EXPECT_EQ(p[-2], r.effective >> 8);
    EXPECT_EQ(p[-1], r.effective & 0xff);
    EXPECT_EQ(MEM_SIZE(&proxy_, p), MEM_SIZE(wrapped_.inner(), raw(p, r.offset)));
    std::memset(p, 0x5a, 100);  // the caller's bytes are all usable
    EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), MEM_SIZE(&proxy_, p));
    MEM_RM(&proxy_, p);
    ASSERT_FALSE(wrapped_.released.empty());
    // Release hands the wrapped allocator the raw block, not the caller's pointer.
    EXPECT_EQ(wrapped_.released.back(), raw(p, r.offset));
  }
}

TEST_F(Proxy, RefusedRequestsReachNoAllocator)
{
  // Alignments that are no power of two or above 32768, and sizes that
  // overflow size_t once the header is added or multiplied out.
  for(const size_t alignment : {size_t{0}, size_t{3}, size_t{12}, size_t{65535}, size_t{65536}}) {
    SCOPED_TRACE(alignment);
    EXPECT_EQ(MEM_ALLOC_ALIGNED(&proxy_, 64, alignment), nullptr);
  }
  EXPECT_EQ(MEM_ALLOC(&proxy_, SIZE_MAX), nullptr);
  // SIZE_MAX - 39 plus the 40-byte header wraps to 0.
  EXPECT_EQ(MEM_ALLOC(&proxy_, SIZE_MAX - HEADER_SIZE + 1), nullptr);
  // SIZE_MAX - 4095 plus the 4096 offset wraps to 0.
  EXPECT_EQ(MEM_ALLOC_ALIGNED(&proxy_, SIZE_MAX - 4095, 4096), nullptr);
  // (SIZE_MAX / 2) * 3 does not fit in size_t.
  EXPECT_EQ(MEM_CALLOC(&proxy_, SIZE_MAX / 2, 3), nullptr);
  EXPECT_EQ(MEM_CALLOC(&proxy_, SIZE_MAX, SIZE_MAX), nullptr);
  // Realloc of null goes the allocation way, where SIZE_MAX - 8 plus the header overflows.
  EXPECT_EQ(MEM_REALLOC(&proxy_, nullptr, SIZE_MAX - 8), nullptr);
  // Every one of these was refused before any request reached the wrapped allocator.
  EXPECT_TRUE(wrapped_.requests.empty());
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), 0u);
}

TEST_F(Proxy, WrappedRefusalTracksNothing)
{
  wrapped_.refuse_nth(1);
  EXPECT_EQ(MEM_ALLOC(&proxy_, 10), nullptr);
  wrapped_.refuse_nth(1);
  EXPECT_EQ(MEM_CALLOC(&proxy_, 2, 10), nullptr);
  wrapped_.refuse_nth(1);
  EXPECT_EQ(MEM_ALLOC_ALIGNED(&proxy_, 10, 64), nullptr);
  // All three calls reached the wrapped allocator and were refused there, and none left a list
  // entry.
  EXPECT_EQ(wrapped_.requests.size(), 3u);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), 0u);
  EXPECT_EQ(full_dump(&proxy_), "");
}

TEST_F(Proxy, ZeroSizeGivesDistinctTrackedBlocks)
{
  // Calling through the function pointer gives the block a chosen file and line.
  void* a = proxy_.alloc(proxy_.data, 0, "zero.c", 1);
  void* b = proxy_.alloc(proxy_.data, 0, "zero.c", 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  ASSERT_EQ(wrapped_.requests.size(), 2u);
  // A zero-size request is the header alone, 40 bytes, so each block still gets its own address
  // and entry.
  EXPECT_EQ(wrapped_.requests[0].size, HEADER_SIZE);
  // b is newer, so it is listed first.
  EXPECT_EQ(full_dump(&proxy_), entry(MEM_SIZE(&proxy_, b), "zero.c:2", true) +
                                  entry(MEM_SIZE(&proxy_, a), "zero.c:1", false));
  MEM_RM(&proxy_, a);
  MEM_RM(&proxy_, b);
}

TEST_F(Proxy, CallocZeroFills)
{
  auto* p = static_cast<unsigned char*>(MEM_CALLOC(&proxy_, 37, 3));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(wrapped_.requests.size(), 1u);
  // Calloc goes to the wrapped alloc_aligned, which fills with the pattern set in SetUp, so zero
  // bytes show that the proxy cleared them.
  EXPECT_EQ(wrapped_.requests[0].op, "alloc_aligned");  // pattern-filled by the test allocator
  // 37 * 3 = 111 bytes plus the 40-byte header gives 151.
  EXPECT_EQ(wrapped_.requests[0].size, 37 * 3 + HEADER_SIZE);
  for(size_t i = 0; i < 37 * 3; ++i) ASSERT_EQ(p[i], 0) << i;
  MEM_RM(&proxy_, p);
}

TEST_F(Proxy, FreeOfNullIsIgnored)
{
  MEM_RM(&proxy_, nullptr);
  // A null pointer has size 0, and nothing is passed to the wrapped release.
  EXPECT_EQ(MEM_SIZE(&proxy_, nullptr), 0u);
  EXPECT_TRUE(wrapped_.released.empty());
}

// Frees from the head, the middle and the tail keep the list whole.
TEST_F(Proxy, FreesInAnyOrderKeepTheListWhole)
{
  constexpr int N = 5;
  // Orders that free oldest first, newest first, and mixed.
  const int orders[][N] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
  for(const auto& order : orders) {
    void* blocks[N];
    for(int i = 0; i < N; ++i) {
      // Block i has size 10 * i, so block 0 has size zero, and it records line i.
      blocks[i] = proxy_.alloc(proxy_.data, 10 * static_cast<size_t>(i), "f.c", i);
      ASSERT_NE(blocks[i], nullptr);
    }
    for(const int gone : order) {
      MEM_RM(&proxy_, blocks[gone]);
      blocks[gone] = nullptr;
      // What is left is listed newest first.
      std::vector<int> left;
      // Walking from the highest index gives the newest-first order the dump uses.
      for(int i = N - 1; i >= 0; --i)
        if(blocks[i]) left.push_back(i);
      size_t sum = 0;
      std::string expected;
      for(size_t k = 0; k < left.size(); ++k) {
        const size_t usable = MEM_SIZE(&proxy_, blocks[left[k]]);
        expected += entry(usable, "f.c:" + std::to_string(left[k]), k + 1 < left.size());
        sum += usable;
      }
      // The total must drop by exactly the freed block's size at each step.
      EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), sum);
      EXPECT_EQ(full_dump(&proxy_), expected);
    }
  }
}

// ---- Realloc --------------------------------------------------------------------

TEST_F(Proxy, ReallocOfNullAllocatesAtTheReallocsCallSite)
{
  // Realloc of null with size 0 allocates nothing and makes no request.
  EXPECT_EQ(proxy_.realloc(proxy_.data, nullptr, 0, "r.c", 1), nullptr);
  EXPECT_TRUE(wrapped_.requests.empty());
  void* p = proxy_.realloc(proxy_.data, nullptr, 100, "r.c", 7);
  ASSERT_NE(p, nullptr);
  // Realloc of null takes the default alignment of 8.
  EXPECT_TRUE(aligned_to(p, 8));
  ASSERT_EQ(wrapped_.requests.size(), 1u);
  EXPECT_EQ(wrapped_.requests[0].op, "alloc_aligned");
  EXPECT_EQ(wrapped_.requests[0].size, 100 + HEADER_SIZE);
  EXPECT_EQ(wrapped_.requests[0].alignment, 8u);
  // The entry carries the realloc's own call site.
  EXPECT_EQ(full_dump(&proxy_), entry(MEM_SIZE(&proxy_, p), "r.c:7", false));
  MEM_RM(&proxy_, p);
}

TEST_F(Proxy, ReallocToTheSameSizeKeepsBlockAndCallSite)
{
  void* p = proxy_.alloc(proxy_.data, 100, "a.c", 3);
  ASSERT_NE(p, nullptr);
  // The same size returns p with no new request, so the entry keeps a.c:3 rather than b.c:4.
  EXPECT_EQ(proxy_.realloc(proxy_.data, p, 100, "b.c", 4), p);
  EXPECT_EQ(wrapped_.requests.size(), 1u);
  EXPECT_EQ(full_dump(&proxy_), entry(MEM_SIZE(&proxy_, p), "a.c:3", false));
  MEM_RM(&proxy_, p);
}

TEST_F(Proxy, ReallocToZeroReleases)
{
  void* p = MEM_ALLOC(&proxy_, 100);
  ASSERT_NE(p, nullptr);
  // Size 0 releases the block and returns null.
  EXPECT_EQ(MEM_REALLOC(&proxy_, p, 0), nullptr);
  EXPECT_EQ(wrapped_.released.size(), 1u);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), 0u);
}

TEST_F(Proxy, ReallocKeepsAlignmentAndCopiesTheSharedBytes)
{
  struct row {
    size_t alignment;
    size_t from;
    size_t to;
  };
  // Rows grow and shrink at several alignments; the last goes from 100 to 70000 bytes at the 32768
  // maximum.
  const row rows[] = {{8, 100, 1000},  {8, 1000, 10},      {128, 64, 5000},
                      {4096, 300, 9000}, {4096, 9000, 300}, {32768, 100, 70000}};
  for(const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.alignment << ": " << r.from << " -> " << r.to);
    auto* p = static_cast<unsigned char*>(proxy_.alloc_aligned(proxy_.data, r.from, r.alignment,
                                                               "a.c", 1));
    ASSERT_NE(p, nullptr);
    // The pattern depends on the index, so a shifted copy would be caught.
    for(size_t i = 0; i < r.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    wrapped_.requests.clear();
    auto* q = static_cast<unsigned char*>(proxy_.realloc(proxy_.data, p, r.to, "b.c", 2));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(aligned_to(q, r.alignment));
    ASSERT_EQ(wrapped_.requests.size(), 1u);
    // Resizing is done by a fresh aligned request at the block's own alignment, followed by a
    // copy; the wrapped realloc is not used.
    EXPECT_EQ(wrapped_.requests[0].op, "alloc_aligned");  // never the wrapped realloc
    EXPECT_EQ(wrapped_.requests[0].alignment, r.alignment);
    // Only min(from, to) bytes must survive, for example 10 of 1000 when shrinking.
    for(size_t i = 0; i < std::min(r.from, r.to); ++i)
      ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    // Writing the whole new size shows that all of it is usable.
    std::memset(q, 0, r.to);
    // The old block is gone; the new one carries the realloc's call site.
    EXPECT_EQ(full_dump(&proxy_), entry(MEM_SIZE(&proxy_, q), "b.c:2", false));
    MEM_RM(&proxy_, q);
  }
}

TEST_F(Proxy, FailedReallocKeepsTheOldBlockLiveAndTracked)
{
  // 256-byte alignment, so the later successful resize must keep it too.
  auto* p = static_cast<char*>(proxy_.alloc_aligned(proxy_.data, 16, 256, "a.c", 9));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "still the same", 15);
  const std::string before = full_dump(&proxy_);
  wrapped_.refuse_nth(1);
  // The wrapped allocator refuses the new block, so realloc returns null and releases nothing.
  EXPECT_EQ(proxy_.realloc(proxy_.data, p, 4000, "b.c", 2), nullptr);
  ASSERT_TRUE(wrapped_.released.empty());
  // Adding the 256 offset overflows, so this fails before reaching the wrapped allocator.
  EXPECT_EQ(proxy_.realloc(proxy_.data, p, SIZE_MAX - 100, "b.c", 3), nullptr);
  ASSERT_TRUE(wrapped_.released.empty());
  EXPECT_STREQ(p, "still the same");
  // The dump, still showing a.c:9, matches what it was before both failures.
  EXPECT_EQ(full_dump(&proxy_), before);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), MEM_SIZE(&proxy_, p));
  // It can still be resized and released.
  p = static_cast<char*>(proxy_.realloc(proxy_.data, p, 4000, "b.c", 4));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned_to(p, 256));
  EXPECT_STREQ(p, "still the same");
  MEM_RM(&proxy_, p);
}

// ---- Allocated size and dump ------------------------------------------------------

TEST_F(Proxy, AllocatedSizeIsWhatTheWrappedAllocatorHoldsForTheBlocks)
{
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), 0u);
  void* a = MEM_ALLOC(&proxy_, 100);
  void* b = MEM_ALLOC_ALIGNED(&proxy_, 1000, 64);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The usable size counts the header: at least 140 for a, and at least 1064 for b, whose offset
  // at alignment 64 is 64.
  EXPECT_GE(MEM_SIZE(&proxy_, a), 100 + HEADER_SIZE);
  EXPECT_GE(MEM_SIZE(&proxy_, b), 1000 + 64u);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), MEM_SIZE(&proxy_, a) + MEM_SIZE(&proxy_, b));
  // The proxy's own state is the only difference.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(wrapped_.inner()), MEM_ALLOCATED_SIZE(&proxy_) + state_size_);
  MEM_RM(&proxy_, a);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy_), MEM_SIZE(&proxy_, b));
  MEM_RM(&proxy_, b);
}

TEST_F(Proxy, DumpListsNewestFirstWithNoneForANullFile)
{
  void* a = proxy_.alloc(proxy_.data, 100, "a.c", 3);
  // A null file is printed as none.
  void* b = proxy_.alloc(proxy_.data, 10, nullptr, 5);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string expected =
    entry(MEM_SIZE(&proxy_, b), "none:5", true) + entry(MEM_SIZE(&proxy_, a), "a.c:3", false);
  char buffer[256];
  // The result is the text length without the NUL.
  EXPECT_EQ(MEM_DUMP(&proxy_, buffer, sizeof buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  // A null buffer gives 0 even while entries are live.
  EXPECT_EQ(MEM_DUMP(&proxy_, nullptr, 256), 0u);
  MEM_RM(&proxy_, a);
  MEM_RM(&proxy_, b);
}

TEST_F(Proxy, EmptyDumpLeavesTheBufferUntouched)
{
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // With no entries nothing is written, not even a NUL, and the result is 0.
  EXPECT_EQ(MEM_DUMP(&proxy_, buffer, sizeof buffer), 0u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
}

TEST_F(Proxy, DumpCutsTheTextAndCountsOnlyTheEntriesFormatted)
{
  void* a = proxy_.alloc(proxy_.data, 100, "first.c", 11);
  void* b = proxy_.alloc(proxy_.data, 100, "second.c", 22);
  void* c = proxy_.alloc(proxy_.data, 100, "third.c", 33);
  const std::string e1 = entry(MEM_SIZE(&proxy_, c), "third.c:33", true);
  const std::string e2 = entry(MEM_SIZE(&proxy_, b), "second.c:22", true);
  const std::string e3 = entry(MEM_SIZE(&proxy_, a), "first.c:11", false);
  const std::string all = e1 + e2 + e3;
  struct row {
    size_t length;
    std::string text;  // what the buffer holds, up to its NUL
    size_t result;
  };
  // One character of the buffer is always held back.
  const row rows[] = {
    {all.size() + 2, all, all.size()},
    {all.size() + 1, all.substr(0, all.size() - 1), all.size()},
    {e1.size() + e2.size() + 2, e1 + e2, all.size()},
    {e1.size() + 2, e1, e1.size() + e2.size()},
    {e1.size() + 1, e1.substr(0, e1.size() - 1), e1.size()},
    {10, e1.substr(0, 8), e1.size()},
    {2, "", e1.size()},
    {1, "", e1.size()},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.length);
    // Eight spare 'x' bytes past the given length catch any write beyond it.
    std::vector<char> buffer(r.length + 8, 'x');
    // Traced on two rows: at length e1+2, e1 fits whole, so e2 is begun and counted though none of
    // it shows, giving e1+e2. At length e1+1, e1 itself is cut, so only e1 is counted.
    EXPECT_EQ(MEM_DUMP(&proxy_, buffer.data(), r.length), r.result);
    EXPECT_EQ(std::string(buffer.data()), r.text);
    // At most length - 2 characters show: one held back and one for the NUL.
    EXPECT_LE(r.text.size() + 2, std::max<size_t>(r.length, 2));
    // Nothing beyond the given length is touched.
    EXPECT_EQ(std::string(buffer.data() + r.length, 8), std::string(8, 'x'));
  }
  // A zero-length buffer has no room even for the NUL.
  char untouched = 'x';
  // A zero length writes nothing, yet the first entry is still counted.
  EXPECT_EQ(MEM_DUMP(&proxy_, &untouched, 0), e1.size());
  EXPECT_EQ(untouched, 'x');
  MEM_RM(&proxy_, a);
  MEM_RM(&proxy_, b);
  MEM_RM(&proxy_, c);
}

// A proxy wrapping a proxy: the inner one sees only the outer one's call sites.
TEST_F(ProxyBase, NestedProxyShowsTheOuterProxysCallSites)
{
  mem_allocator regular{};
  mem_allocator inner{};
  mem_allocator outer{};
  ASSERT_EQ(mem_init_regular_allocator(&regular), 0);
  ASSERT_EQ(mem_init_proxy_allocator(&inner, &regular), 0);
  // The outer proxy's state comes from the inner proxy, so the inner one tracks it.
  ASSERT_EQ(mem_init_proxy_allocator(&outer, &inner), 0);
  // The outer proxy's state is the inner one's oldest block.
  const std::string state_entry =
    entry(MEM_SIZE(&inner, outer.data), "src/mem_proxy_allocator:276", false);
  // Until a block is made, the inner dump holds only the outer state, tagged with the same call
  // site as the state calloc checked earlier.
  EXPECT_EQ(full_dump(&inner), state_entry);
  void* p = outer.alloc(outer.data, 10, "user.c", 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(full_dump(&outer), entry(MEM_SIZE(&outer, p), "user.c:8", false));
  // The inner proxy sees the outer's raw block, tagged with the outer proxy's aligned-request line
  // rather than user.c:8.
  void* raw = static_cast<char*>(p) - HEADER_SIZE;
  EXPECT_EQ(full_dump(&inner),
            entry(MEM_SIZE(&inner, raw), "src/mem_proxy_allocator:70", true) + state_entry);
  MEM_RM(&outer, p);
  // The outer proxy is shut down first, since its state is a block of the inner one; only then
  // does the inner total fall to zero.
  mem_shutdown_proxy_allocator(&outer);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&inner), 0u);
  mem_shutdown_proxy_allocator(&inner);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), 0u);
  mem_shutdown_regular_allocator(&regular);
}

// ---- Threads ----------------------------------------------------------------------

// Several threads allocate, write a pattern, check it and free, in mixed
// orders and through every operation, while another reads the totals.
TEST_F(ProxyThreads, EveryBlockIsAccountedFor)
{
  mem_allocator regular{};
  mem_allocator proxy{};
  ASSERT_EQ(mem_init_regular_allocator(&regular), 0);
  ASSERT_EQ(mem_init_proxy_allocator(&proxy, &regular), 0);

  constexpr int THREADS = 4;
  constexpr int STEPS = 4000;
  std::atomic<int> working{THREADS};
  std::atomic<int> bad_blocks{0};

  // Each worker keeps its own list of live blocks, so only the proxy is shared between threads.
  auto worker = [&](int id) {
    struct live {
      unsigned char* p;
      size_t size;
      unsigned char pattern;
    };
    // Distinct fixed seeds give each thread a repeatable sequence of picks.
    std::mt19937 rng(static_cast<unsigned>(id) * 7919u + 1);
    std::vector<live> blocks;
    auto fill = [](live& b) { std::memset(b.p, b.pattern, b.size); };
    auto intact = [](const live& b) {
      for(size_t i = 0; i < b.size; ++i)
        if(b.p[i] != b.pattern) return false;
      return true;
    };
    for(int step = 0; step < STEPS; ++step) {
      const unsigned pick = rng() % 8;
      // A block is freed when more than 32 are held, or with picks 0 to 2 (3 in 8) whenever any
      // are held.
      if(blocks.size() > 32 || (pick < 3 && !blocks.empty())) {
        // Free from the newest, the oldest or the middle.
        const size_t at = rng() % blocks.size();
        if(!intact(blocks[at])) ++bad_blocks;
        MEM_RM(&proxy, blocks[at].p);
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
        continue;
      }
      // Sizes run from 1 to 300. The pattern id * 40 + step wraps into a byte, so consecutive
      // blocks differ.
      live b{nullptr, 1 + rng() % 300, static_cast<unsigned char>(id * 40 + step)};
      // Pick 3 reallocs a random live block, and the surviving bytes must still show its old
      // pattern.
      if(pick == 3 && !blocks.empty()) {
        live& old = blocks[rng() % blocks.size()];
        if(!intact(old)) ++bad_blocks;
        auto* q = static_cast<unsigned char*>(MEM_REALLOC(&proxy, old.p, b.size));
        // A null from realloc counts as bad, and the old entry is left as it was.
        if(!q) {
          ++bad_blocks;
          continue;
        }
        for(size_t i = 0; i < std::min(old.size, b.size); ++i)
          if(q[i] != old.pattern) {
            ++bad_blocks;
            break;
          }
        // The entry is updated in place to the new pointer, size and pattern.
        old = {q, b.size, b.pattern};
        fill(old);
        continue;
      }
      // Pick 4 callocs and pick 5 asks for 64-byte alignment. The rest use plain alloc, including
      // pick 3 when no blocks are held.
      if(pick == 4) b.p = static_cast<unsigned char*>(MEM_CALLOC(&proxy, b.size, 1));
      else if(pick == 5) b.p = static_cast<unsigned char*>(MEM_ALLOC_ALIGNED(&proxy, b.size, 64));
      else b.p = static_cast<unsigned char*>(MEM_ALLOC(&proxy, b.size));
      if(!b.p) {
        ++bad_blocks;
        continue;
      }
      fill(b);
      blocks.push_back(b);
    }
    for(const live& b : blocks) {
      if(!intact(b)) ++bad_blocks;
      MEM_RM(&proxy, b.p);
    }
    // Tells the main thread's polling loop to stop once all workers are done.
    --working;
  };

  std::vector<std::thread> threads;
  for(int t = 0; t < THREADS; ++t) threads.emplace_back(worker, t);
  // Totals and dumps stay readable while the list changes under them.
  std::vector<char> buffer(512);
  // The main thread reads totals and dumps while workers change the list; the results are
  // discarded.
  while(working.load() > 0) {
    (void)MEM_ALLOCATED_SIZE(&proxy);
    (void)MEM_DUMP(&proxy, buffer.data(), buffer.size());
  }
  for(auto& th : threads) th.join();

  EXPECT_EQ(bad_blocks.load(), 0);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy), 0u);
  char untouched[4] = "xyz";
  // With all blocks freed, the dump writes nothing.
  EXPECT_EQ(MEM_DUMP(&proxy, untouched, sizeof untouched), 0u);
  EXPECT_STREQ(untouched, "xyz");
  mem_shutdown_proxy_allocator(&proxy);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), 0u);
  mem_shutdown_regular_allocator(&regular);
}

// Blocks made by one thread and released by another.
TEST_F(ProxyThreads, BlocksReleasedByAnotherThread)
{
  mem_allocator regular{};
  mem_allocator proxy{};
  ASSERT_EQ(mem_init_regular_allocator(&regular), 0);
  ASSERT_EQ(mem_init_proxy_allocator(&proxy, &regular), 0);
  constexpr int BLOCKS = 2000;
  // A null slot means the maker has not reached it yet.
  std::vector<std::atomic<int*>> slots(BLOCKS);
  for(auto& s : slots) s.store(nullptr);
  std::atomic<int> bad{0};
  std::thread maker([&] {
    for(int i = 0; i < BLOCKS; ++i) {
      auto* p = static_cast<int*>(MEM_ALLOC(&proxy, sizeof(int)));
      if(!p) {
        ++bad;
        p = nullptr;
      } else {
        *p = i;
      }
      // On failure the address of bad is stored as a marker, so the taker moves on instead of
      // waiting forever on a null slot.
      slots[static_cast<size_t>(i)].store(p ? p : reinterpret_cast<int*>(&bad),
                                          std::memory_order_release);
    }
  });
  std::thread taker([&] {
    for(int i = 0; i < BLOCKS; ++i) {
      int* p = nullptr;
      // Acquire pairs with the maker's release store, so the write *p = i is seen before it is
      // read here.
      while(!(p = slots[static_cast<size_t>(i)].load(std::memory_order_acquire))) {
        std::this_thread::yield();
      }
      // Skips the marker of a failed allocation, which the maker already counted.
      if(p == reinterpret_cast<int*>(&bad)) continue;
      if(*p != i) ++bad;
      // Each block is released by a different thread from the one that made it, and the zero total
      // at the end shows the shared list stayed consistent.
      MEM_RM(&proxy, p);
    }
  });
  maker.join();
  taker.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy), 0u);
  mem_shutdown_proxy_allocator(&proxy);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&regular), 0u);
  mem_shutdown_regular_allocator(&regular);
}
