// LIFO allocator: set-up and its failures, the exact reservations, frees in
// and out of order, realloc, alignment, the dump, a model of the stack, and
// concurrent use.
#include <vesk/mem_allocator.h>
#include <vesk/mem_lifo_allocator.h>

#include "memory_fixture.h"
#include "link_seams.h"
#include "recording_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes_T = unsigned char;

// The address as an integer, so offsets and alignment can be computed.
std::uintptr_t address(const void* p)
{
  return reinterpret_cast<std::uintptr_t>(p);
}

size_t round8(size_t size)
{
  // Rounds up to a multiple of 8: 0 stays 0, 9 becomes 16, 100 becomes 104.
  return (size + 7) & ~size_t{7};
}

// The parent's requests in the set-up test's sequence: mutex_create counts
// as the request after the parent's two.
recording_allocator* g_gated_parent = nullptr;
// With no gated parent every mutex creation goes ahead. Otherwise the parent decides through
// admit, so refuse_nth can reject the mutex like any other request.
bool gated_mutex()
{
  return !g_gated_parent || g_gated_parent->admit("mutex_create");
}

// The LIFO allocator never resizes what its parent gave.
::testing::AssertionResult never_resized(const recording_allocator& parent)
{
  // Scans every recorded request for a realloc.
  for(const alloc_request& r : parent.requests)
    if(r.op == "realloc") return ::testing::AssertionFailure() << "the parent was asked to realloc";
  return ::testing::AssertionSuccess();
}

bool all_null(const mem_allocator& a)
{
  // True only when all nine fields of the record are null.
  return !a.alloc && !a.calloc && !a.realloc && !a.alloc_aligned && !a.rm && !a.mem_size &&
         !a.allocated_size && !a.dump && !a.data;
}

// A record whose nine fields all point somewhere: set-up must clear them.
mem_allocator stale_record()
{
  // data points at a static int, so it is never null and survives after the function returns.
  static int somewhere = 0;
  mem_allocator a = mem_default_allocator;
  a.data = &somewhere;
  return a;
}

// Fixtures for tests that build their own allocators instead of using Lifo's.
class LifoSetUp : public MemoryFixture {};
class LifoThreads : public MemoryFixture {};

// ---- Fixture: a LIFO allocator over a recording parent --------------------------

class Lifo : public MemoryFixture {
protected:
  // Buffer size used by default. Tests needing another size call set_up again.
  static constexpr size_t CAPACITY = 4096;

  void SetUp() override { set_up(CAPACITY); }
  // Runs even when a test leaves blocks live. Shutdown must still return both of the parent's
  // blocks and must never have asked the parent to resize.
  void TearDown() override
  {
    // Cleared by tests that deliberately leave blocks live.
    if(expect_empty_) {
      EXPECT_EQ(reserved(), 0u);
    }
    mem_shutdown_lifo_allocator(&lifo_);
    EXPECT_TRUE(all_null(lifo_));
    EXPECT_EQ(parent_.live(), 0u);
    EXPECT_TRUE(never_resized(parent_));
  }

  void set_up(size_t capacity)
  {
    // Shuts down any earlier allocator first, so a test can call set_up again with a new capacity.
    // Both blocks of the old instance go back to the parent.
    mem_shutdown_lifo_allocator(&lifo_);
    ASSERT_EQ(mem_init_lifo_allocator(&lifo_, parent_.record(), capacity), 0);
    // Set-up's last request to the parent is the buffer, so base_ is the stack's first byte.
    base_ = static_cast<bytes_T*>(parent_.last_block());  // the buffer, the latest request
    capacity_ = capacity;
  }

  size_t reserved() { return MEM_ALLOCATED_SIZE(&lifo_); }
  bytes_T* alloc(size_t size) { return static_cast<bytes_T*>(MEM_ALLOC(&lifo_, size)); }
  bytes_T* aligned(size_t size, size_t alignment)
  {
    return static_cast<bytes_T*>(MEM_ALLOC_ALIGNED(&lifo_, size, alignment));
  }
  bytes_T* realloc(void* mem, size_t size)
  {
    return static_cast<bytes_T*>(MEM_REALLOC(&lifo_, mem, size));
  }
  void rm(void* mem) { MEM_RM(&lifo_, mem); }
  // Same scheme as in the regular-allocator tests. full receives the length of the whole text, and
  // a zero length returns an empty string without reading the buffer.
  std::string dump(size_t len, size_t* full)
  {
    std::vector<char> buffer(len + 1, 'x');
    *full = MEM_DUMP(&lifo_, buffer.data(), len);
    return len ? std::string(buffer.data()) : std::string();
  }

  recording_allocator parent_;
  mem_allocator lifo_{};
  bytes_T* base_ = nullptr;
  size_t capacity_ = 0;
  bool expect_empty_ = true;
};

} // namespace

// ---- Set-up and shutdown ------------------------------------------------------

TEST_F(Lifo, SetUpAsksTheParentForItsStateAndAnAlignedBuffer)
{
  // Set-up makes exactly two requests: the zeroed state block, then the buffer.
  ASSERT_EQ(parent_.requests.size(), 2u);
  const alloc_request& state = parent_.requests[0];
  EXPECT_EQ(state.op, "calloc");
  EXPECT_EQ(state.count, 1u);
  EXPECT_EQ(state.size, 48u);  // six pointer-sized fields
  // The parent records where each request came from, so these checks pin the calls to the LIFO
  // allocator's source.
  EXPECT_EQ(state.file, "src/mem_lifo_allocator");
  EXPECT_EQ(state.line, 259u);
  const alloc_request& buffer = parent_.requests[1];
  EXPECT_EQ(buffer.op, "alloc_aligned");
  EXPECT_EQ(buffer.size, CAPACITY);
  // The buffer is asked for with 8-byte alignment. The 8-byte header and footer arithmetic in the
  // tests below rests on this.
  EXPECT_EQ(buffer.alignment, 8u);
  EXPECT_EQ(buffer.file, "src/mem_lifo_allocator");
  EXPECT_EQ(buffer.line, 266u);
  // Both blocks stay with the allocator until shutdown.
  EXPECT_EQ(parent_.live(), 2u);
  ASSERT_NE(base_, nullptr);
  EXPECT_EQ(reserved(), 0u);
}

TEST_F(LifoSetUp, EveryFailureGivesBackWhatItTookAndClearsTheRecord)
{
  // Requests in order: the state, the buffer, the mutex. Refuse each in turn
  // until set-up gets through.
  recording_allocator parent;
  // Routes the mutex creation through the parent's request count.
  g_gated_parent = &parent;
  mutex_seam.set_gate(gated_mutex);
  const size_t before = mem_allocated_size();
  size_t n = 1;
  for(;; ++n) {
    SCOPED_TRACE(n);
    // A fresh stale record on every pass checks that each failure clears all nine fields.
    mem_allocator lifo = stale_record();
    // Refuses the n-th request: on pass 1 the state block, on pass 2 the buffer, on pass 3 the
    // mutex.
    parent.refuse_nth(n);
    const int mutexes = mutex_seam.calls();
    const res_T res = mem_init_lifo_allocator(&lifo, parent.record(), 1024);
    if(res == 0) {
      // The seam really stands between libvesk and its mutex_create.
      EXPECT_EQ(mutex_seam.calls(), mutexes + 1);
      mem_shutdown_lifo_allocator(&lifo);
      EXPECT_TRUE(all_null(lifo));
      EXPECT_EQ(parent.live(), 0u);
      break;
    }
    // Every refused request makes set-up return 2, release what it took and leave the process
    // total unchanged.
    EXPECT_EQ(res, 2);
    EXPECT_TRUE(all_null(lifo));
    EXPECT_EQ(parent.live(), 0u);
    EXPECT_EQ(mem_allocated_size(), before);
    // Stops the loop if set-up never succeeds.
    ASSERT_LT(n, 10u);
  }
  // Clears the gate so later tests create mutexes normally.
  mutex_seam.set_gate(nullptr);
  g_gated_parent = nullptr;
  // Passes 1 to 3 fail and pass 4 succeeds, so set-up makes exactly three requests.
  EXPECT_EQ(n, 4u);  // state, buffer and mutex each failed once
  EXPECT_TRUE(never_resized(parent));
}

TEST_F(LifoSetUp, NullArguments)
{
  const size_t before = mem_allocated_size();
  // A null record gives result 1.
  EXPECT_EQ(mem_init_lifo_allocator(nullptr, &mem_default_allocator, 64), 1);

  mem_allocator empty{};
  // A null parent gives result 1 and leaves the empty record all null.
  EXPECT_EQ(mem_init_lifo_allocator(&empty, nullptr, 64), 1);
  EXPECT_TRUE(all_null(empty));

  // A live record handed over without a parent is shut down.
  mem_allocator live{};
  ASSERT_EQ(mem_init_lifo_allocator(&live, &mem_default_allocator, 64), 0);
  EXPECT_GT(mem_allocated_size(), before);
  // A record already in use, handed over with a null parent, is shut down. Its memory leaves the
  // process total and the record ends up all null.
  EXPECT_EQ(mem_init_lifo_allocator(&live, nullptr, 64), 1);
  EXPECT_TRUE(all_null(live));
  EXPECT_EQ(mem_allocated_size(), before);

  mem_shutdown_lifo_allocator(nullptr);  // ignored
}

TEST_F(LifoSetUp, ZeroCapacityOverARegularAllocatorFails)
{
  mem_allocator lifo = stale_record();
  // A zero capacity fails with result 2 and still clears the stale record.
  EXPECT_EQ(mem_init_lifo_allocator(&lifo, &mem_default_allocator, 0), 2);
  EXPECT_TRUE(all_null(lifo));
}

TEST_F(Lifo, ShutdownWithLiveBlocksGivesEverythingBack)
{
  ASSERT_NE(alloc(100), nullptr);
  ASSERT_NE(aligned(10, 256), nullptr);
  expect_empty_ = false;  // TearDown checks the parent got all back
}

// ---- Reservations ---------------------------------------------------------------

TEST_F(Lifo, EachBlockReservesHeaderRoundedSizeAndFooter)
{
  struct row {
    size_t size;
    size_t rounded;
    size_t reserved;
  };
  // Each reservation is an 8-byte header, the size rounded up to 8, and an 8-byte footer. For
  // example, 9 rounds to 16 and reserves 8 + 16 + 8 = 32, while 0 still reserves 16.
  const row rows[] = {{0, 0, 16}, {1, 8, 24}, {8, 8, 24}, {9, 16, 32}, {100, 104, 120}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.size);
    bytes_T* p = alloc(r.size);
    ASSERT_NE(p, nullptr);
    // On an empty stack the block starts right after its header.
    EXPECT_EQ(p, base_ + 8);
    EXPECT_EQ(MEM_SIZE(&lifo_, p), r.rounded);
    EXPECT_EQ(reserved(), r.reserved);
    // The whole rounded size may be written without touching the footer.
    std::memset(p, 0x5a, r.rounded);  // the rounded size is the caller's
    rm(p);
    EXPECT_EQ(reserved(), 0u);
  }
  // Null has size 0 and removing it is ignored.
  EXPECT_EQ(MEM_SIZE(&lifo_, nullptr), 0u);
  rm(nullptr);
}

TEST_F(Lifo, ARequestFitsExactlyOrFailsWithoutChange)
{
  // In 64 bytes, 56 would need 8 + 56 + 8 = 72 and is refused with nothing reserved. 48 needs
  // exactly 64.
  set_up(64);
  EXPECT_EQ(alloc(56), nullptr);  // needs 72
  EXPECT_EQ(reserved(), 0u);
  bytes_T* whole = alloc(48);  // needs 64: all of it
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(reserved(), 64u);
  // With nothing left, even a zero-size block, which needs 16 bytes, is refused.
  EXPECT_EQ(alloc(0), nullptr);
  rm(whole);

  // A block of 0 bytes fits while 16 bytes remain.
  set_up(40);
  bytes_T* first = alloc(8);
  ASSERT_NE(first, nullptr);
  bytes_T* empty = alloc(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(MEM_SIZE(&lifo_, empty), 0u);
  EXPECT_EQ(reserved(), 40u);
  EXPECT_EQ(alloc(0), nullptr);
  rm(empty);
  rm(first);
}

TEST_F(Lifo, SizesThatCannotBeRepresentedFail)
{
  // None of these can fit. CAPACITY itself fails because its reservation is CAPACITY + 16.
  const size_t huge[] = {SIZE_MAX, SIZE_MAX - 7, size_t{1} << 48, (size_t{1} << 48) - 7,
                         CAPACITY};
  for(const size_t size : huge) {
    SCOPED_TRACE(size);
    EXPECT_EQ(alloc(size), nullptr);
    EXPECT_EQ(aligned(size, 64), nullptr);
    EXPECT_EQ(realloc(nullptr, size), nullptr);
    EXPECT_EQ(reserved(), 0u);
  }
  // count * size overflows: no block, however small the wrapped product.
  EXPECT_EQ(MEM_CALLOC(&lifo_, SIZE_MAX / 2 + 1, 2), nullptr);
  // 9 * 2^61 wraps to 2^61. The overflow must still refuse, even though the wrapped product would
  // look small.
  EXPECT_EQ(MEM_CALLOC(&lifo_, size_t{1} << 61, 9), nullptr);
  EXPECT_EQ(reserved(), 0u);
}

// ---- Frees in and out of order ------------------------------------------------

TEST_F(Lifo, OutOfOrderFreesWaitForThePopAboveThem)
{
  bytes_T* x = alloc(10);
  bytes_T* y = alloc(20);
  bytes_T* z = alloc(30);
  ASSERT_TRUE(x && y && z);
  // x's rounded 16 bytes, its 8-byte footer and y's 8-byte header lie between x and y.
  EXPECT_EQ(y, x + 16 + 16);  // footer and header between them
  const size_t all = 32 + 40 + 48;  // 10, 20 and 30 rounded to 16, 24 and 32
  EXPECT_EQ(reserved(), all);

  // Freeing blocks below the top only marks them. The reservation does not shrink.
  rm(x);
  EXPECT_EQ(reserved(), all);
  rm(y);
  EXPECT_EQ(reserved(), all);
  // Z pops Z, Y and X together.
  rm(z);
  EXPECT_EQ(reserved(), 0u);
  // With the stack empty, the next block returns to the first position.
  bytes_T* again = alloc(1);
  EXPECT_EQ(again, base_ + 8);
  rm(again);
}

TEST_F(Lifo, APopStopsAtABlockStillInUse)
{
  bytes_T* x = alloc(10);
  bytes_T* y = alloc(20);
  bytes_T* z = alloc(30);
  ASSERT_TRUE(x && y && z);
  rm(y);
  // Z's pop also takes the already freed Y and stops at the live X. X's reservation of 8 + 16 + 8
  // is what remains.
  rm(z);  // pops Z and Y, stops at X
  EXPECT_EQ(reserved(), 32u);
  // The top is back at the end of X, so a new block's data lands where Y's did.
  EXPECT_EQ(alloc(0), y);  // the next block goes where Y was
  rm(y);
  rm(x);
}

TEST_F(Lifo, FreesInReverseOrderEmptyTheStack)
{
  std::vector<bytes_T*> blocks;
  // Sixteen blocks of 1, 14, ... up to 196 bytes.
  for(size_t size = 1; size < 200; size += 13) {
    blocks.push_back(alloc(size));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for(auto it = blocks.rbegin(); it != blocks.rend(); ++it) rm(*it);
  EXPECT_EQ(reserved(), 0u);
}

// ---- Realloc and calloc ---------------------------------------------------------

TEST_F(Lifo, ReallocCarvesAboveAndCopies)
{
  // Realloc of null allocates a fresh block at the bottom.
  bytes_T* p = realloc(nullptr, 16);  // a NULL block allocates
  ASSERT_EQ(p, base_ + 8);
  std::memcpy(p, "fifteen chars..", 16);

  bytes_T* q = realloc(p, 100);
  ASSERT_NE(q, nullptr);
  // The new block is carved above the old one: p's 16 bytes, its footer and q's header lie between
  // them.
  EXPECT_EQ(q, p + 16 + 16);
  EXPECT_STREQ(reinterpret_cast<char*>(q), "fifteen chars..");
  // The old reservation stays until the new block is freed.
  EXPECT_EQ(reserved(), 32u + 120u);
  // Freeing q also pops the old block beneath it, which the realloc already freed.
  rm(q);
  EXPECT_EQ(reserved(), 0u);

  EXPECT_EQ(realloc(nullptr, 0), nullptr);
  bytes_T* r = alloc(8);
  // Resizing to 0 frees the block and returns null.
  EXPECT_EQ(realloc(r, 0), nullptr);  // size 0 frees
  EXPECT_EQ(reserved(), 0u);
}

TEST_F(Lifo, ReallocWithoutRoomKeepsTheOldBlock)
{
  set_up(128);
  bytes_T* p = alloc(64);  // 80 reserved
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x77, 64);
  // A same-size realloc still carves a new block. Another 80 bytes are needed, only 48 remain, so
  // it fails and the old block and its bytes stay.
  EXPECT_EQ(realloc(p, 64), nullptr);  // needs 80 more: 48 remain
  EXPECT_EQ(reserved(), 80u);
  EXPECT_EQ(std::count(p, p + 64, 0x77), 64);
  EXPECT_EQ(realloc(p, SIZE_MAX), nullptr);
  EXPECT_EQ(reserved(), 80u);
  rm(p);
}

TEST_F(Lifo, ShrinkingCopiesOnlyWhatTheNewBlockHolds)
{
  bytes_T* p = alloc(1000);
  ASSERT_NE(p, nullptr);
  for(int i = 0; i < 1000; ++i) p[i] = static_cast<bytes_T>(i);
  // p's 1000 bytes plus its 8-byte footer end here. The rest of the buffer is marked with 0xee so
  // any stray write shows.
  bytes_T* end = p + 1000 + 8;  // the top
  std::memset(end, 0xee, base_ + capacity_ - end);

  bytes_T* q = realloc(p, 8);
  // The new block starts just past its own header, above the old top.
  ASSERT_EQ(q, end + 8);
  // Only the 8 bytes the new block holds are copied from the old block.
  for(int i = 0; i < 8; ++i) EXPECT_EQ(q[i], i);
  // Nothing was written past the new footer.
  bytes_T* after = q + 8 + 8;
  EXPECT_EQ(std::count(after, base_ + capacity_, 0xee), base_ + capacity_ - after);
  rm(q);
}

TEST_F(Lifo, CallocZeroFills)
{
  bytes_T* dirty = alloc(64);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xff, 64);
  rm(dirty);
  auto* p = static_cast<bytes_T*>(MEM_CALLOC(&lifo_, 8, 7));
  // The zero-filled block lands where the dirty one was. The test checks that calloc clears the
  // bytes rather than relying on the buffer being clean.
  ASSERT_EQ(p, dirty);
  EXPECT_EQ(MEM_SIZE(&lifo_, p), 56u);
  EXPECT_EQ(std::count(p, p + 56, 0), 56);
  rm(p);
}

// ---- Alignment ------------------------------------------------------------------

TEST_F(Lifo, AlignedBlocks)
{
  set_up(128 * 1024);
  // Refused alignments: 0, the non-powers of two 3 and 12, and 65536, which is above the 32768
  // limit.
  const size_t refused[] = {0, 3, 12, 65536};
  for(const size_t alignment : refused) EXPECT_EQ(aligned(8, alignment), nullptr) << alignment;
  EXPECT_EQ(reserved(), 0u);

  const size_t accepted[] = {1, 2, 4, 8, 16, 64, 4096, 32768};
  for(const size_t alignment : accepted) {
    SCOPED_TRACE(alignment);
    // Alignments below 8 are raised to 8.
    const size_t effective = std::max<size_t>(alignment, 8);
    // Leave the top just past a multiple of the alignment, the worst case.
    bytes_T* filler = alloc(0);
    ASSERT_NE(filler, nullptr);
    // The filler's zero bytes take no room, so the top is its 8-byte footer past it.
    const std::uintptr_t top = address(filler) + 8;
    // The next address at or after top + 8 (room for the header) that is a multiple of the
    // alignment. For example, top 0x1010 with alignment 64 gives 0x1018, rounded up to 0x1040.
    const std::uintptr_t expected = (top + 8 + effective - 1) & ~std::uintptr_t{effective - 1};
    bytes_T* p = aligned(5, alignment);
    ASSERT_EQ(address(p), expected);
    // The filler's 16, the pad from the top to p (which includes p's header), 5 rounded to 8, and
    // the footer.
    EXPECT_EQ(reserved(), 16 + (expected - top) + 8 + 8);
    EXPECT_EQ(MEM_SIZE(&lifo_, p), 8u);
    rm(p);
    // The pop takes exactly p's reservation, padding included.
    EXPECT_EQ(reserved(), 16u);
    rm(filler);
  }
}

TEST_F(Lifo, LargestAlignmentFromAnAlignedTopPadsByAWholeAlignment)
{
  constexpr size_t A = 32768;
  set_up(4 * A);
  // A filler whose reservation ends on a multiple of A.
  const size_t filler_size = (A - (address(base_) + 16) % A) % A;
  bytes_T* filler = alloc(filler_size);
  ASSERT_NE(filler, nullptr);
  const size_t top = reserved();
  ASSERT_EQ((address(base_) + top) % A, 0u);

  bytes_T* p = aligned(24, A);
  ASSERT_NE(p, nullptr);
  // The header needs 8 bytes past the aligned top, so rounding up skips a whole A.
  EXPECT_EQ(p, base_ + top + A);  // pad: a whole alignment
  // The whole pad of A, 24 bytes of data and the footer.
  EXPECT_EQ(reserved(), top + A + 24 + 8);
  rm(p);
  EXPECT_EQ(reserved(), top);
  // After the pop, a fresh block sits right above the filler again.
  EXPECT_EQ(alloc(0), base_ + top + 8);  // the top is back where it was
  rm(base_ + top + 8);
  rm(filler);
}

TEST_F(Lifo, ReallocOfAnAlignedBlockKeepsOnlyEightByteAlignment)
{
  bytes_T* p = aligned(16, 256);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "aligned payload", 16);
  bytes_T* q = realloc(p, 24);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(address(q) % 8, 0u);
  // Realloc carves the new block with the default 8-byte alignment, right after the old block's 16
  // bytes, footer and new header. The 256 alignment is not kept.
  EXPECT_EQ(q, p + 16 + 16);  // right above, not at the next multiple of 256
  EXPECT_STREQ(reinterpret_cast<char*>(q), "aligned payload");
  rm(q);
}

// ---- Dump -----------------------------------------------------------------------

TEST_F(Lifo, DumpReportsTheReservedBytes)
{
  size_t full = 0;
  // The text "0 bytes allocated." has 18 characters.
  EXPECT_EQ(dump(64, &full), "0 bytes allocated.");
  EXPECT_EQ(full, 18u);
  // A length of 5 holds 4 characters and the terminator.
  EXPECT_EQ(dump(5, &full), "0 by");
  EXPECT_EQ(full, 18u);
  // A length of 18 drops only the final period.
  EXPECT_EQ(dump(18, &full), "0 bytes allocated");
  EXPECT_EQ(full, 18u);
  EXPECT_EQ(MEM_DUMP(&lifo_, nullptr, 0), 18u);  // nothing written

  bytes_T* p = alloc(1);
  EXPECT_EQ(dump(64, &full), "24 bytes allocated.");
  // One byte reserves 24, and the extra digit makes the text 19 characters long.
  EXPECT_EQ(full, 19u);
  rm(p);
}

// ---- A model of the stack, against a long random sequence ---------------------

namespace {

// The stack as the allocator should hold it.
class StackModel {
public:
  // pad is the distance from the previous top to at, header included. bytes is what the model
  // expects the live block to contain.
  struct block {
    bytes_T* at;
    size_t pad;
    size_t rounded;
    bool in_use;
    std::vector<bytes_T> bytes;  // what the block must hold
  };

  StackModel(bytes_T* base, size_t capacity) : base_(base), capacity_(capacity) {}

  size_t top() const { return top_; }

  // The block a carve would give, or nothing when it does not fit.
  std::optional<block> carve(size_t size, size_t alignment) const
  {
    // Same arithmetic as the allocator: round top + 8 up to the alignment, then reserve the
    // rounded size plus the 8-byte footer.
    const size_t effective = std::max<size_t>(alignment, 8);
    const std::uintptr_t top = address(base_) + top_;
    const std::uintptr_t at = (top + 8 + effective - 1) & ~std::uintptr_t{effective - 1};
    const size_t pad = at - top;
    const size_t rounded = round8(size);
    // Compared against the space left, capacity_ - top_. top_ never exceeds capacity_, so that
    // difference cannot wrap.
    if(pad + rounded + 8 > capacity_ - top_) return std::nullopt;
    return block{base_ + top_ + pad, pad, rounded, true, {}};
  }

  block& push(block b)
  {
    // The top grows by pad, rounded size and footer, just as the reservation does.
    top_ += b.pad + b.rounded + 8;
    stack_.push_back(std::move(b));
    return stack_.back();
  }

  block& find(const bytes_T* at)
  {
    // at must be a block in the model. The result of find_if is dereferenced without a check.
    return *std::find_if(stack_.begin(), stack_.end(), [at](const block& b) { return b.at == at; });
  }

  // Marks the block free, then pops every free block from the top down. The reservation only
  // shrinks once the blocks above are gone.
  void free(const bytes_T* at)
  {
    find(at).in_use = false;
    while(!stack_.empty() && !stack_.back().in_use) {
      top_ -= stack_.back().pad + stack_.back().rounded + 8;
      stack_.pop_back();
    }
  }

  const std::deque<block>& blocks() const { return stack_; }

private:
  bytes_T* base_;
  size_t capacity_;
  size_t top_ = 0;
  std::deque<block> stack_;  // a deque: push and find hand out references that later pushes must not move
};

::testing::AssertionResult holds(const StackModel::block& b)
{
  // The recorded contents must cover the whole rounded size and match memory byte for byte.
  if(b.bytes.size() != b.rounded) return ::testing::AssertionFailure() << "model size";
  if(!std::equal(b.bytes.begin(), b.bytes.end(), b.at))
    return ::testing::AssertionFailure() << "the contents of a live block changed";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult overlaps_nothing(const StackModel& model, const bytes_T* at,
                                            size_t rounded)
{
  for(const StackModel::block& b : model.blocks()) {
    if(!b.in_use || b.at == at) continue;
    // Half-open ranges overlap when each starts before the other ends. Freed blocks and the block
    // itself are skipped.
    if(at < b.at + b.rounded && b.at < at + rounded)
      return ::testing::AssertionFailure() << "overlaps a live block";
  }
  return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(Lifo, FollowsAModelOfTheStackThroughARandomSequence)
{
  set_up(32 * 1024);
  StackModel model(base_, capacity_);
  // A fixed seed makes every run take the same sequence.
  std::mt19937_64 rng(0x11f0);
  auto below = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  // One size in eight is up to 5999 bytes. These large requests fill the 32 KiB buffer and drive
  // the refusals.
  auto random_size = [&] { return below(8) == 0 ? below(6000) : below(300); };
  const size_t alignments[] = {1, 2, 4, 8, 16, 32, 64, 128, 512, 4096};
  std::vector<bytes_T*> live;
  int carved = 0, refused = 0, reallocated = 0;

  // Fills the new block's bytes from `from` on with fresh random bytes.
  auto fill = [&](StackModel::block& b, size_t from) {
    b.bytes.resize(b.rounded);
    for(size_t i = from; i < b.rounded; ++i) b.bytes[i] = static_cast<bytes_T>(rng());
    // The random bytes are written to memory as well as the model, so any later overwrite by
    // another block is caught.
    std::copy(b.bytes.begin() + from, b.bytes.end(), b.at + from);
  };

  for(int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    const size_t op = below(100);
    // About 45% of steps allocate, 15% resize and 40% free. With nothing live, a step always
    // allocates.
    if(op < 45 || live.empty()) {
      // Allocate: plain, aligned or zero-filled.
      const size_t size = random_size();
      const size_t kind = below(3);
      // Plain and zero-filled blocks get the default alignment of 8.
      const size_t alignment = kind == 1 ? alignments[below(std::size(alignments))] : 8;
      // The prediction is made before the call, from the model's current top.
      const std::optional<StackModel::block> expected = model.carve(size, alignment);
      void* p = kind == 0   ? MEM_ALLOC(&lifo_, size)
                : kind == 1 ? MEM_ALLOC_ALIGNED(&lifo_, size, alignment)
                            : MEM_CALLOC(&lifo_, 1, size);
      if(!expected) {
        ASSERT_EQ(p, nullptr);
        ++refused;
      } else {
        ASSERT_EQ(p, expected->at);
        ASSERT_EQ(address(p) % alignment, 0u);
        ASSERT_EQ(MEM_SIZE(&lifo_, p), expected->rounded);
        if(kind == 2) {
          // Only the requested size is checked for zeros.
          ASSERT_EQ(std::count(expected->at, expected->at + size, 0), long(size));
        }
        ASSERT_TRUE(overlaps_nothing(model, expected->at, expected->rounded));
        fill(model.push(*expected), 0);
        live.push_back(expected->at);
        ++carved;
      }
    } else {
      const size_t i = below(live.size());
      bytes_T* old = live[i];
      // The block's contents are checked before any operation on it.
      ASSERT_TRUE(holds(model.find(old)));
      if(op < 60) {
        // Resize (a new size of 0 frees).
        const size_t size = below(10) == 0 ? 0 : random_size();
        const std::optional<StackModel::block> expected =
          size ? model.carve(size, 8) : std::nullopt;
        void* p = MEM_REALLOC(&lifo_, old, size);
        if(!size) {
          ASSERT_EQ(p, nullptr);
          model.free(old);
          live.erase(live.begin() + i);
        } else if(!expected) {
          ASSERT_EQ(p, nullptr);
          // A refused resize leaves the old block and its bytes as they were.
          ASSERT_TRUE(holds(model.find(old)));
          ++refused;
        } else {
          ASSERT_EQ(p, expected->at);
          ASSERT_TRUE(overlaps_nothing(model, expected->at, expected->rounded));
          // The old contents are copied before the old block is freed in the model, since that
          // free may pop it.
          const std::vector<bytes_T> previous = model.find(old).bytes;
          StackModel::block& b = model.push(*expected);
          // Only the smaller of the old rounded size and the new requested size carries over. For
          // example, going from 24 to 10 keeps 10 bytes, and the new block's last 6 get fresh
          // bytes.
          const size_t kept = std::min(previous.size(), size);
          b.bytes.assign(previous.begin(), previous.begin() + kept);
          ASSERT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), b.at));
          fill(b, kept);
          // The old block lies below the new one, so it stays reserved until the new block is
          // freed.
          model.free(old);
          live[i] = b.at;
          ++reallocated;
        }
      } else {
        MEM_RM(&lifo_, old);
        model.free(old);
        live.erase(live.begin() + i);
      }
    }
    // The reservation must equal the model's top after every step.
    ASSERT_EQ(reserved(), model.top());
    // The full contents check runs every 256 steps to keep the test fast.
    if(step % 256 == 0) {
      for(const StackModel::block& b : model.blocks()) {
        if(b.in_use) {
          ASSERT_TRUE(holds(b));
        }
      }
    }
  }

  // Frees the remaining blocks out of order, so pops over several freed blocks are exercised.
  std::shuffle(live.begin(), live.end(), rng);
  for(bytes_T* p : live) {
    ASSERT_TRUE(holds(model.find(p)));
    MEM_RM(&lifo_, p);
    model.free(p);
    ASSERT_EQ(reserved(), model.top());
  }
  EXPECT_EQ(reserved(), 0u);
  // The sequence went through every path.
  EXPECT_GT(carved, 1000);
  EXPECT_GT(refused, 100);
  EXPECT_GT(reallocated, 100);
}

// ---- Concurrent use ---------------------------------------------------------------

TEST_F(LifoThreads, FourThreadsHammeringOneAllocatorAccountForEveryBlock)
{
  mem_allocator lifo{};
  // A 1 MiB stack over the default allocator, shared by all four threads.
  ASSERT_EQ(mem_init_lifo_allocator(&lifo, &mem_default_allocator, 1024 * 1024), 0);
  std::atomic<int> damaged{0};
  std::atomic<int> made{0};

  // Each thread holds up to 12 blocks, each filled with its own byte pattern. Any block found
  // changed when it is checked, resized or freed counts as damage.
  auto hammer = [&](unsigned seed) {
    struct held {
      bytes_T* at;
      size_t size;
      bytes_T pattern;
    };
    std::mt19937 rng(seed);
    std::vector<held> blocks;
    auto intact = [](const held& h, size_t n) {
      return std::count(h.at, h.at + n, h.pattern) == static_cast<long>(n);
    };
    auto release = [&](size_t i) {
      if(!intact(blocks[i], blocks[i].size)) ++damaged;
      MEM_RM(&lifo, blocks[i].at);
      blocks.erase(blocks.begin() + i);
    };
    for(int i = 0; i < 20000; ++i) {
      const unsigned op = rng() % 8;
      if(blocks.size() < 12 && op < 4) {
        const size_t size = 1 + rng() % 512;
        // Four ways to allocate: plain, aligned to 8 through 256, zero-filled, and realloc from
        // null.
        void* p = op == 0   ? MEM_ALLOC(&lifo, size)
                  : op == 1 ? MEM_ALLOC_ALIGNED(&lifo, size, size_t{8} << (rng() % 6))
                  : op == 2 ? MEM_CALLOC(&lifo, size, 1)
                            : MEM_REALLOC(&lifo, nullptr, size);
        // A refused request just moves on to the next step.
        if(!p) continue;
        // Setting the low bit keeps the pattern nonzero, so it differs from calloc's zero fill.
        const held h{static_cast<bytes_T*>(p), size, static_cast<bytes_T>(rng() | 1)};
        // The zero fill is checked before the pattern is written over it.
        if(op == 2 && std::count(h.at, h.at + size, 0) != static_cast<long>(size)) ++damaged;
        std::memset(h.at, h.pattern, size);
        blocks.push_back(h);
        ++made;
      } else if(!blocks.empty()) {
        const size_t k = rng() % blocks.size();
        // The pointer is replaced only when the resize succeeds. Then only the bytes both sizes
        // share must have carried over.
        if(op == 4) {
          held& h = blocks[k];
          const size_t size = 1 + rng() % 512;
          auto* p = static_cast<bytes_T*>(MEM_REALLOC(&lifo, h.at, size));
          if(!p) continue;
          h.at = p;
          if(!intact(h, std::min(h.size, size))) ++damaged;
          h.size = size;
          std::memset(h.at, h.pattern, size);
        } else {
          // Reached for ops 5 to 7, and for ops 0 to 3 once the thread holds 12 blocks.
          release(k);
        }
      }
    }
    while(!blocks.empty()) release(rng() % blocks.size());
  };

  std::vector<std::thread> threads;
  for(unsigned t = 0; t < 4; ++t) threads.emplace_back(hammer, 1000 + t);
  for(auto& th : threads) th.join();

  EXPECT_EQ(damaged.load(), 0);
  EXPECT_GT(made.load(), 5000);  // a full stack refuses some requests
  // Once every thread has freed all it holds, nothing may remain reserved, even though the frees
  // came out of order.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&lifo), 0u);
  char text[64];
  MEM_DUMP(&lifo, text, sizeof text);
  EXPECT_STREQ(text, "0 bytes allocated.");
  mem_shutdown_lifo_allocator(&lifo);
}
