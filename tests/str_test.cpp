// Dynamic strings: inline buffer, growth through the chosen allocator,
// failures that leave the content intact, and release.
#include <vesk/str.h>

#include "memory_fixture.h"
#include "recording_allocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every test gives back every byte it took, through its own allocator too.
class Str : public MemoryFixture {
protected:
  void TearDown() override { EXPECT_EQ(regular_dump(), "0 bytes allocated in 0 allocations."); }
  // What the regular allocator behind the record holds, read past the recorder.
  std::string regular_dump()
  {
    char buffer[128];
    MEM_DUMP(rec_.inner(), buffer, sizeof buffer);
    return buffer;
  }
  // A string on the recording allocator; released by the test.
  void init(str& s) { str_init(rec_.record(), &s); }

  recording_allocator rec_;
};

std::string text_of(size_t n, char first = 'a')
{
  std::string t;
  for(size_t i = 0; i < n; ++i) t += static_cast<char>(first + i % 26);
  return t;
}

} // namespace

TEST(StrRecord, FieldsInOrderWithASixteenByteBuffer)
{
  EXPECT_EQ(offsetof(str, allocator), 0u);
  EXPECT_LT(offsetof(str, allocator), offsetof(str, allocated));
  EXPECT_LT(offsetof(str, allocated), offsetof(str, cstr));
  EXPECT_LT(offsetof(str, cstr), offsetof(str, buffer));
  EXPECT_EQ(sizeof(str::buffer), 16u);
}

// ---- Set-up and the inline buffer -----------------------------------------------

TEST_F(Str, InitSelectsTheGivenAllocatorOrTheDefault)
{
  str a;
  str_init(nullptr, &a);
  EXPECT_EQ(a.allocator, &mem_default_allocator);
  str b;
  init(b);
  EXPECT_EQ(b.allocator, rec_.record());
  for(str* s : {&a, &b}) {
    EXPECT_EQ(str_get(s), s->buffer);
    EXPECT_STREQ(str_get(s), "");
    EXPECT_EQ(s->allocated, 16u);
    str_release(s);
  }
  EXPECT_EQ(rec_.calls, 0u);
}

TEST_F(Str, FifteenCharactersStayInlineWithoutAllocatorCalls)
{
  str s;
  init(s);
  ASSERT_EQ(str_set(&s, "0123456789"), 0);
  ASSERT_EQ(str_append_char(&s, '_'), 0);
  ASSERT_EQ(str_append(&s, "abcd"), 0);
  EXPECT_STREQ(str_get(&s), "0123456789_abcd");
  EXPECT_EQ(str_get(&s), s.buffer);
  EXPECT_EQ(s.allocated, 16u);
  str_release(&s);
  EXPECT_EQ(str_get(&s), nullptr);
  EXPECT_EQ(rec_.calls, 0u) << "inline content is released without the allocator";
}

// ---- Content built in call order, past the inline buffer ------------------------

TEST_F(Str, BuildsNamesInCallOrder)
{
  struct row {
    size_t prefix_length;
    int index;
  };
  const row rows[] = {{0, 0},  {1, 7},    {10, 3},  {10, 123456}, {11, 0},
                      {14, 5}, {15, 0},   {16, 42}, {40, 9},      {300, -12}};
  for(const row& r : rows) {
    const std::string prefix = text_of(r.prefix_length);
    SCOPED_TRACE(prefix);
    char num[16];
    std::snprintf(num, sizeof num, "%d", r.index);
    const std::string expected = prefix + "_" + num + ".stl";

    str s;
    init(s);
    ASSERT_EQ(str_set(&s, prefix.c_str()), 0);
    ASSERT_EQ(str_append_char(&s, '_'), 0);
    ASSERT_EQ(str_append(&s, num), 0);
    ASSERT_EQ(str_append(&s, ".stl"), 0);
    EXPECT_EQ(std::string(str_get(&s)), expected);
    EXPECT_EQ(str_get(&s) == s.buffer, expected.size() <= 15);
    EXPECT_GT(s.allocated, expected.size());
    if(str_get(&s) != s.buffer) {
      // The storage is the record's, from the chosen allocator, and as large as it says.
      EXPECT_GE(MEM_SIZE(rec_.inner(), str_get(&s)), s.allocated);
      EXPECT_EQ(MEM_ALLOCATED_SIZE(rec_.inner()), MEM_SIZE(rec_.inner(), str_get(&s)));
    }
    str_release(&s);
  }
}

TEST_F(Str, SetReplacesTheWholeContent)
{
  str s;
  init(s);
  const std::string long_text = text_of(50);
  ASSERT_EQ(str_set(&s, long_text.c_str()), 0);
  char* storage = str_get(&s);
  ASSERT_EQ(str_set(&s, "short"), 0);
  EXPECT_STREQ(str_get(&s), "short");
  // Storage once obtained is kept for later content.
  EXPECT_EQ(str_get(&s), storage);
  ASSERT_EQ(str_set(&s, ""), 0);
  EXPECT_STREQ(str_get(&s), "");
  ASSERT_EQ(str_append(&s, "x"), 0);
  EXPECT_STREQ(str_get(&s), "x");
  str_release(&s);
}

TEST_F(Str, GrowsGeometricallyThroughOneBlock)
{
  str s;
  init(s);
  std::string expected;
  for(int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    ASSERT_EQ(str_append_char(&s, c), 0);
    expected += c;
  }
  EXPECT_EQ(std::string(str_get(&s)), expected);
  // From 16 bytes to 5001: at most one request per doubling.
  EXPECT_LE(rec_.requests.size(), 9u);
  EXPECT_GE(s.allocated, 5001u);
  EXPECT_LT(s.allocated, 2 * 5001u);
  // Growth keeps a single block from the chosen allocator.
  EXPECT_EQ(regular_dump().substr(regular_dump().find(" in ")), " in 1 allocations.");
  str_release(&s);
}

TEST_F(Str, TextMayComeFromTheStringItself)
{
  // Inline, inline growing out, and already in allocated storage.
  for(const size_t length : {3u, 10u, 40u}) {
    SCOPED_TRACE(length);
    const std::string text = text_of(length);
    str s;
    init(s);
    ASSERT_EQ(str_set(&s, text.c_str()), 0);
    ASSERT_EQ(str_append(&s, str_get(&s)), 0);
    EXPECT_EQ(std::string(str_get(&s)), text + text);
    ASSERT_EQ(str_append(&s, str_get(&s) + length), 0);
    EXPECT_EQ(std::string(str_get(&s)), text + text + text);
    ASSERT_EQ(str_set(&s, str_get(&s) + 2 * length + 1), 0);
    EXPECT_EQ(std::string(str_get(&s)), text.substr(1));
    ASSERT_EQ(str_set(&s, str_get(&s)), 0);
    EXPECT_EQ(std::string(str_get(&s)), text.substr(1));
    // Source and destination overlap.
    ASSERT_EQ(str_set(&s, str_get(&s) + 1), 0);
    EXPECT_EQ(std::string(str_get(&s)), text.substr(2));
    str_release(&s);
  }
}

TEST_F(Str, AppendJoinsEveryPairOfLengths)
{
  // Content and text of every length around the inline buffer, the short-text
  // limit and the first block sizes; storage aligned as the heap gives it and
  // misaligned, which is measured another way.
  for(const bool misalign : {false, true}) {
    rec_.misalign(misalign);
    for(size_t before = 0; before <= 40; ++before) {
      for(size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(::testing::Message() << before << " + " << length << (misalign ? " misaligned" : ""));
        const std::string head = text_of(before);
        const std::string text = text_of(length, 'A');
        str s;
        init(s);
        ASSERT_EQ(str_set(&s, head.c_str()), 0);
        ASSERT_EQ(str_append(&s, text.c_str()), 0);
        ASSERT_EQ(std::string(str_get(&s)), head + text);
        ASSERT_EQ(str_append_char(&s, '!'), 0);
        ASSERT_EQ(std::string(str_get(&s)), head + text + "!");
        ASSERT_LT(std::strlen(str_get(&s)), s.allocated);
        str_release(&s);
      }
    }
  }
}

// ---- Release ---------------------------------------------------------------------

TEST_F(Str, AllocatedStorageGoesBackExactlyOnce)
{
  str s;
  init(s);
  ASSERT_EQ(str_set(&s, "a name longer than fifteen characters"), 0);
  char* storage = str_get(&s);
  ASSERT_NE(storage, s.buffer);
  EXPECT_EQ(regular_dump().substr(regular_dump().find(" in ")), " in 1 allocations.");
  str_release(&s);
  EXPECT_EQ(str_get(&s), nullptr);
  ASSERT_EQ(rec_.released.size(), 1u);
  EXPECT_EQ(rec_.released[0], storage);
  // Released again without content: nothing more goes back.
  str_release(&s);
  EXPECT_EQ(rec_.released.size(), 1u);
  // A new init makes the record usable again.
  init(s);
  EXPECT_STREQ(str_get(&s), "");
  ASSERT_EQ(str_set(&s, text_of(30).c_str()), 0);
  EXPECT_EQ(std::string(str_get(&s)), text_of(30));
  str_release(&s);
  EXPECT_EQ(rec_.released.size(), 2u);
}

TEST_F(Str, DefaultAllocatorOwnsTheStorageOfAStringInitialisedWithoutOne)
{
  const size_t before = MEM_ALLOCATED_SIZE(&mem_default_allocator);
  str s;
  str_init(nullptr, &s);
  ASSERT_EQ(str_set(&s, text_of(100).c_str()), 0);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&mem_default_allocator), before + mem_size(str_get(&s)));
  str_release(&s);
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&mem_default_allocator), before);
}

// ---- Failures leave the content as it was ------------------------------------------

TEST_F(Str, RefusedStorageLeavesTheContentIntact)
{
  str s;
  init(s);
  ASSERT_EQ(str_set(&s, "inline"), 0);
  rec_.refuse_all(true);
  // Moving out of the inline buffer is refused.
  EXPECT_NE(str_set(&s, text_of(20).c_str()), 0);
  EXPECT_NE(str_append(&s, text_of(20).c_str()), 0);
  EXPECT_NE(str_append(&s, "0123456789"), 0);
  EXPECT_STREQ(str_get(&s), "inline");
  EXPECT_EQ(str_get(&s), s.buffer);
  EXPECT_EQ(s.allocated, 16u);

  // Growing allocated storage is refused.
  rec_.refuse_all(false);
  const std::string text = text_of(20);
  ASSERT_EQ(str_set(&s, text.c_str()), 0);
  char* storage = str_get(&s);
  const size_t allocated = s.allocated;
  rec_.refuse_all(true);
  EXPECT_NE(str_append(&s, text_of(100).c_str()), 0);
  for(size_t i = text.size(); i + 1 < allocated; ++i) ASSERT_EQ(str_append_char(&s, 'z'), 0);
  EXPECT_NE(str_append_char(&s, '!'), 0);
  EXPECT_EQ(std::string(str_get(&s)), text + std::string(allocated - 1 - text.size(), 'z'));
  EXPECT_EQ(str_get(&s), storage);
  EXPECT_EQ(s.allocated, allocated);
  str_release(&s);
}

TEST_F(Str, RefusedGrowthKeepsTheContentForEveryPairOfLengths)
{
  for(size_t before = 0; before <= 40; ++before) {
    for(size_t length = 1; length <= 40; ++length) {
      SCOPED_TRACE(::testing::Message() << before << " + " << length);
      const std::string head = text_of(before);
      str s;
      init(s);
      ASSERT_EQ(str_set(&s, head.c_str()), 0);
      const size_t allocated = s.allocated;
      rec_.refuse_all(true);
      const res_T res = str_append(&s, text_of(length, 'A').c_str());
      rec_.refuse_all(false);
      // It fails exactly when the text does not fit.
      EXPECT_EQ(res != 0, before + length + 1 > allocated);
      EXPECT_EQ(std::string(str_get(&s)), res ? head : head + text_of(length, 'A'));
      EXPECT_EQ(s.allocated, allocated);
      str_release(&s);
    }
  }
}

TEST_F(Str, EveryRefusedRequestFailsOneCallAndLosesNothing)
{
  // Refuse the n-th request, for each n, while building a growing name.
  for(size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    rec_.forget();
    rec_.refuse_nth(n);
    str s;
    init(s);
    std::string expected;
    int failures = 0;
    for(int i = 0; i < 40; ++i) {
      const std::string piece = text_of(static_cast<size_t>(i % 7), 'A');
      const bool as_char = i % 3 == 0;
      const res_T res = as_char ? str_append_char(&s, 'c') : str_append(&s, piece.c_str());
      if(res == 0) expected += as_char ? std::string("c") : piece;
      failures += res != 0;
      ASSERT_EQ(std::string(str_get(&s)), expected);
    }
    str_release(&s);
    if(rec_.requests.size() < n) {
      EXPECT_EQ(failures, 0);
      break;
    }
    EXPECT_EQ(failures, 1);
  }
}

TEST_F(Str, NullTextIsRefused)
{
  str s;
  init(s);
  ASSERT_EQ(str_set(&s, "kept"), 0);
  EXPECT_EQ(str_set(&s, nullptr), 1);
  EXPECT_EQ(str_append(&s, nullptr), 1);
  EXPECT_STREQ(str_get(&s), "kept");
  // The NUL character ends the content: appending it changes nothing.
  EXPECT_EQ(str_append_char(&s, '\0'), 0);
  EXPECT_STREQ(str_get(&s), "kept");
  str_release(&s);
}

TEST(StrDeathTest, NullRecordIsStopped)
{
  EXPECT_DEATH(str_init(nullptr, nullptr), "Assertion `str' failed");
  EXPECT_DEATH(str_get(nullptr), "Assertion `str' failed");
  EXPECT_DEATH(str_release(nullptr), "Assertion `str' failed");
  EXPECT_DEATH(str_set(nullptr, "x"), "Assertion `s && s->cstr' failed");
}
