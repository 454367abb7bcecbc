// Clock time: reading the clock, arithmetic, unit counts and the text form.
#include <vesk/clock_time.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

// Nanoseconds per unit: all totals in this file are counted in nanoseconds.
constexpr int64_t NS = 1;
constexpr int64_t US = 1000;
constexpr int64_t MS = 1000000;
constexpr int64_t S = 1000000000;
constexpr int64_t MIN = 60 * S;
constexpr int64_t HOUR = 60 * MIN;
constexpr int64_t DAY = 24 * HOUR;
// The seven unit flags together.
constexpr int ALL = TIME_NSEC | TIME_USEC | TIME_MSEC | TIME_SEC | TIME_MIN | TIME_HOUR | TIME_DAY;

// The normalised record of a total number of nanoseconds (nsec in [0, 1 s)).
struct time span(int64_t total)
{
  // C++ division truncates toward zero, so a negative total leaves a negative remainder.
  int64_t sec = total / S;
  int64_t nsec = total % S;
  // Borrow one second to bring nsec into [0, 1 s): -1 ns becomes sec -1, nsec 999999999.
  if(nsec < 0) {
    --sec;
    nsec += S;
  }
  return {sec, nsec};
}

struct dumped {
  std::string text;
  size_t len;
};

// Size 0 is taken as "pass NULL", so dump never hands time_dump a real zero-size buffer.
constexpr size_t null_buffer = 0;
// Extra bytes filled with 'x' past the declared size, to catch writes beyond it.
constexpr size_t guard = 8;

// time_dump into a buffer of size bytes (or a NULL buffer for null_buffer),
// checking that nothing is written past size and that the text ends in it.
dumped dump(const struct time& t, int flags, size_t size)
{
  // Seeded with an odd value so that a len time_dump never wrote shows up.
  size_t len = 12345;
  if(size == null_buffer) {
    time_dump(&t, flags, &len, nullptr, 0);
    return {"", len};
  }
  std::vector<char> buffer(size + guard, 'x');
  time_dump(&t, flags, &len, buffer.data(), size);
  for(size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 'x') << "byte " << i << " written";
  EXPECT_NE(std::memchr(buffer.data(), '\0', size), nullptr) << "no NUL within the buffer";
  // The text runs up to the first NUL inside size, so a missing terminator fails the check above
  // instead of reading on.
  return {std::string(buffer.data(), strnlen(buffer.data(), size)), len};
}

// The text built item by item with "%li %s" as the reference for the bytes.
std::string reference(int64_t total, int flags)
{
  // Item counts go from days down to nanoseconds, each unit taking what remains after the larger
  // selected ones.
  struct unit {
    int flag;
    int64_t nsec;
    const char* one;
    const char* many;
  };
  static const unit units[] = {
    {TIME_DAY, DAY, "day ", "days "},      {TIME_HOUR, HOUR, "hour ", "hours "},
    {TIME_MIN, MIN, "min ", "mins "},      {TIME_SEC, S, "sec ", "secs "},
    {TIME_MSEC, MS, "msec ", "msecs "},    {TIME_USEC, US, "usec ", "usecs "},
    {TIME_NSEC, NS, "nsec ", "nsecs "},
  };
  std::string text;
  char item[64];
  for(const unit& u : units) {
    if(!(flags & u.flag)) continue;
    const int64_t count = total / u.nsec;
    // Units with a count of zero are left out, so 1 day 30 min with day and min selected reads "1
    // day 30 mins".
    if(count == 0) continue;
    // Singular when total is below two units, which holds for every negative total; %li prints a
    // negative count with its sign.
    std::snprintf(item, sizeof item, "%li %s", static_cast<long>(count), total <= 2 * u.nsec - 1 ? u.one : u.many);
    text += item;
    total -= count * u.nsec;
  }
  // Nothing printed: write 0 in the smallest selected unit from nanoseconds up to hours, never
  // days, so day alone under a day stays empty.
  if(text.empty()) {
    // Counts i down from 6 to 1, skipping index 0, the day.
    for(size_t i = 7; i-- > 1;) {
      if(flags & units[i].flag) {
        std::snprintf(item, sizeof item, "%li %s", 0L, units[i].one);
        text = item;
        break;
      }
    }
  }
  // Drops the blank that every item ends with.
  if(!text.empty()) text.pop_back();
  return text;
}

} // namespace

// ---- time_dump -----------------------------------------------------------------

struct dump_case {
  const char* name;
  int64_t total; // nanoseconds
  int flags;
  // Any other value is the real buffer size, including room for the NUL.
  size_t size;   // null_buffer: a NULL buffer of size 0
  const char* text;
  size_t len;
};

// Lets gtest name a failing case by its name field instead of its raw bytes.
void PrintTo(const dump_case& c, std::ostream* os)
{
  *os << c.name;
}

class Dump : public ::testing::TestWithParam<dump_case> {};

TEST_P(Dump, TextAndLength)
{
  const dump_case& c = GetParam();
  const dumped d = dump(span(c.total), c.flags, c.size);
  EXPECT_EQ(d.text, c.text);
  EXPECT_EQ(d.len, c.len);
}

// Written as max minus one because 9223372036854775808 does not fit in int64_t as a literal.
constexpr int64_t INT64_MIN_NS = -9223372036854775807 - 1;

// Truncated cases keep size - 1 bytes, less a final blank: "1 hour 5 mins" (13) in 8 bytes keeps
// "1 hour ", printed as "1 hour", while len still says 13.
INSTANTIATE_TEST_SUITE_P(ClockTime, Dump, ::testing::Values(
  // Items, words and skipped units.
  dump_case{"days_hours_mins", DAY + 2 * HOUR + 3 * MIN, ALL, 64, "1 day 2 hours 3 mins", 20},
  dump_case{"every_unit", DAY + 2 * HOUR + 3 * MIN + 4 * S + 5 * MS + 6 * US + 7, ALL, 128,
            "1 day 2 hours 3 mins 4 secs 5 msecs 6 usecs 7 nsecs", 51},
  dump_case{"min_sec", 90 * S, TIME_MIN | TIME_SEC, 64, "1 min 30 secs", 13},
  dump_case{"hour_in_secs", HOUR, TIME_SEC, 64, "3600 secs", 9},
  dump_case{"skipped_unit_goes_lower", DAY + 30 * MIN, TIME_DAY | TIME_MIN, 64, "1 day 30 mins", 13},
  dump_case{"two_secs_plural", 2 * S, TIME_SEC, 64, "2 secs", 6},
  dump_case{"nsecs_dropped", 2 * S - 1, TIME_SEC, 64, "1 sec", 5},
  dump_case{"one_nsec", 1, TIME_NSEC, 64, "1 nsec", 6},
  dump_case{"two_nsecs", 2, TIME_NSEC, 64, "2 nsecs", 7},
  dump_case{"other_bits_ignored", 3 * S, TIME_SEC | 128 | 4096, 64, "3 secs", 6},
  dump_case{"int64_max", 9223372036854775807, TIME_NSEC, 64, "9223372036854775807 nsecs", 25},
  // Negative spans: every count singular, every item signed.
  dump_case{"minus_5_secs", -5 * S, TIME_SEC, 64, "-5 sec", 6},
  dump_case{"minus_1_5_secs", -1500 * MS, TIME_SEC | TIME_MSEC, 64, "-1 sec -500 msec", 16},
  dump_case{"minus_90_secs", -90 * S, TIME_MIN | TIME_SEC, 64, "-1 min -30 sec", 14},
  dump_case{"minus_day", -DAY, ALL, 64, "-1 day", 6},
  dump_case{"minus_3_nsecs", -3, TIME_NSEC, 64, "-3 nsec", 7},
  dump_case{"int64_min", INT64_MIN_NS, TIME_NSEC, 64, "-9223372036854775808 nsec", 25},
  // The zero item, in the smallest selected unit up to hours.
  dump_case{"zero_msec", 0, TIME_SEC | TIME_MSEC, 64, "0 msec", 6},
  dump_case{"half_sec_in_secs", 500 * MS, TIME_SEC, 64, "0 sec", 5},
  dump_case{"zero_nsec", 0, TIME_SEC | TIME_NSEC, 64, "0 nsec", 6},
  dump_case{"zero_hour_not_day", 30 * MIN, TIME_DAY | TIME_HOUR, 64, "0 hour", 6},
  dump_case{"minus_half_sec", -500 * MS, TIME_SEC, 64, "0 sec", 5},
  // Empty texts.
  dump_case{"flags_0", DAY, 0, 64, "", 0},
  dump_case{"no_unit_bit", DAY, 128, 64, "", 0},
  dump_case{"day_alone_under_a_day", 23 * HOUR, TIME_DAY, 64, "", 0},
  dump_case{"day_alone", 3 * DAY + HOUR, TIME_DAY, 64, "3 days", 6},
  // Truncation: the longest prefix that fits, a final blank dropped, the full length.
  dump_case{"cut_after_item", HOUR + 5 * MIN, TIME_HOUR | TIME_MIN, 8, "1 hour", 13},
  dump_case{"cut_inside_item", DAY + 2 * HOUR + 3 * MIN, ALL, 10, "1 day 2 h", 20},
  dump_case{"cut_inside_word", DAY + 2 * HOUR + 3 * MIN, ALL, 6, "1 day", 20},
  dump_case{"exact_fit", DAY + 2 * HOUR + 3 * MIN, ALL, 21, "1 day 2 hours 3 mins", 20},
  dump_case{"one_short", DAY + 2 * HOUR + 3 * MIN, ALL, 20, "1 day 2 hours 3 min", 20},
  dump_case{"two_bytes", DAY, ALL, 2, "1", 5},
  dump_case{"one_byte", DAY + 2 * HOUR, ALL, 1, "", 13},
  dump_case{"zero_item_cut", 0, TIME_SEC | TIME_MSEC, 3, "0", 6},
  dump_case{"zero_item_one_byte", 0, TIME_SEC, 1, "", 5},
  // A NULL buffer measures the text a large buffer would receive.
  dump_case{"null_buffer", DAY + 2 * HOUR + 3 * MIN, ALL, null_buffer, "", 20},
  dump_case{"null_buffer_zero_item", 0, TIME_SEC | TIME_MSEC, null_buffer, "", 6},
  dump_case{"null_buffer_day_alone", HOUR, TIME_DAY, null_buffer, "", 0},
  dump_case{"null_buffer_flags_0", HOUR, 0, null_buffer, "", 0}),
  [](const ::testing::TestParamInfo<dump_case>& info) { return std::string(info.param.name); });

// The length pointer may be NULL; "1 min 30 secs" in 8 bytes gives "1 min 3", and flags 0 empties
// the buffer.
TEST(ClockTime, DumpWithoutLengthOutput)
{
  const struct time t = span(90 * S);
  char buffer[8];
  time_dump(&t, TIME_MIN | TIME_SEC, nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1 min 3");
  time_dump(&t, 0, nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
}

TEST(ClockTime, DumpNonNormalisedRecordUsesTotal)
{
  // Only the total counts: 1 s + 1.5 s written as one record.
  const struct time t = {1, 1500 * MS};
  // Taken as 1 s + 1.5 s = 2.5 s in total.
  EXPECT_EQ(dump(t, TIME_SEC | TIME_MSEC, 64).text, "2 secs 500 msecs");
}

// Over random times, flag sets and buffer sizes: the bytes are those of the
// "%li %s" items, a NULL buffer reports the full length, and every cut text is
// a prefix of the full one.
TEST(ClockTime, DumpPropertiesOverRandomTimes)
{
  // A fixed seed keeps the draws the same from run to run, so the traced total and flags reproduce
  // a failure.
  std::mt19937_64 rng(20240611);
  // The largest scale, 9223372036 s, is about the whole int64 range in nanoseconds, so totals
  // never overflow.
  const int64_t scales[] = {1, US, MS, S, MIN, HOUR, DAY, 400 * DAY, 9223372036 * S};
  std::uniform_int_distribution<size_t> pick_scale(0, std::size(scales) - 1);
  // Values up to 255 also set bit 128, which the table cases treat as no unit.
  std::uniform_int_distribution<int> pick_flags(0, 255);
  for(int i = 0; i < 3000; ++i) {
    const int64_t scale = scales[pick_scale(rng)];
    int64_t total = std::uniform_int_distribution<int64_t>(-scale, scale)(rng);
    // Every fifth total is cut toward zero to a whole multiple of its scale, hitting exact counts
    // and zero items.
    if(i % 5 == 0) total -= total % scale; // whole multiples of a unit
    const int flags = pick_flags(rng);
    const struct time t = span(total);
    SCOPED_TRACE("total " + std::to_string(total) + " ns, flags " + std::to_string(flags));

    const dumped full = dump(t, flags, 512);
    ASSERT_EQ(full.text, reference(total, flags));
    ASSERT_EQ(full.len, full.text.size());
    // A NULL buffer must measure the same length a large one receives.
    ASSERT_EQ(dump(t, flags, null_buffer).len, full.len);
    // Every buffer size from 1 to exact fit (len + 1).
    for(size_t size = 1; size <= full.len + 1; ++size) {
      const dumped cut = dump(t, flags, size);
      ASSERT_EQ(cut.len, full.len) << "size " << size;
      ASSERT_EQ(full.text.compare(0, cut.text.size(), cut.text), 0) << "size " << size << ": " << cut.text;
      // Everything up to size - 1 bytes, less a final blank.
      std::string expected = full.text.substr(0, size - 1);
      if(!expected.empty() && expected.back() == ' ') expected.pop_back();
      ASSERT_EQ(cut.text, expected) << "size " << size;
    }
  }
}

// ---- time_val ------------------------------------------------------------------

struct val_case {
  int64_t total;
  int unit;
  int64_t expected;
};

TEST(ClockTime, Val)
{
  // time_val truncates toward zero; a value that is not a single unit flag (0, 3, 128, two flags)
  // yields nanoseconds; INT64_MAX ns is 106751 whole days.
  const val_case cases[] = {
    {1500 * MS, TIME_SEC, 1},
    {1500 * MS, TIME_MSEC, 1500},
    {1500 * MS, TIME_USEC, 1500000},
    {1500 * MS, TIME_NSEC, 1500000000},
    {1500 * MS, 3, 1500000000},   // not a unit
    {1500 * MS, 0, 1500000000},
    {1500 * MS, TIME_SEC | TIME_MSEC, 1500000000},
    {1500 * MS, 128, 1500000000},
    {-1500 * MS, TIME_SEC, -1},   // truncated toward zero
    {-1500 * MS, TIME_MSEC, -1500},
    {-1500 * MS, 3, -1500000000},
    {-500 * MS, TIME_SEC, 0},
    {119 * S, TIME_MIN, 1},
    {-119 * S, TIME_MIN, -1},
    {2 * DAY + 23 * HOUR, TIME_HOUR, 71},
    {2 * DAY + 23 * HOUR, TIME_DAY, 2},
    {-2 * DAY - 23 * HOUR, TIME_DAY, -2},
    {9223372036854775807, TIME_DAY, 106751},
  };
  for(const val_case& c : cases) {
    const struct time t = span(c.total);
    EXPECT_EQ(time_val(&t, c.unit), c.expected) << c.total << " ns in unit " << c.unit;
  }
}

// ---- time_sub, time_add --------------------------------------------------------

using arith_fn = struct time* (*)(struct time*, const struct time*, const struct time*);

struct arith_case {
  arith_fn op;
  struct time a, b, expected;
};

TEST(ClockTime, SubAndAddAlsoInPlace)
{
  // Results stay normalised: 0.5 s - 1.2 s is sec -1 plus 0.3 s.
  const arith_case cases[] = {
    {time_sub, {1, 200 * MS}, {0, 500 * MS}, {0, 700 * MS}},
    {time_sub, {0, 500 * MS}, {1, 200 * MS}, {-1, 300 * MS}},
    {time_sub, {5, 0}, {5, 0}, {0, 0}},
    {time_sub, {0, 0}, {0, 1}, {-1, 999999999}},
    {time_sub, {-1, 500 * MS}, {-2, 600 * MS}, {0, 900 * MS}},
    {time_add, {0, 600 * MS}, {0, 700 * MS}, {1, 300 * MS}},
    {time_add, {0, 999999999}, {0, 1}, {1, 0}},
    {time_add, {-1, 500 * MS}, {0, 500 * MS}, {0, 0}},
    {time_add, {-3, 100 * MS}, {1, 200 * MS}, {-2, 300 * MS}},
  };
  for(const arith_case& c : cases) {
    SCOPED_TRACE(std::string(c.op == time_sub ? "sub " : "add ") + std::to_string(c.a.sec) + "." + std::to_string(c.a.nsec)
                 + ", " + std::to_string(c.b.sec) + "." + std::to_string(c.b.nsec));
    const arith_fn fn = c.op;

    // Filled with junk so that a field the call leaves unwritten shows up.
    struct time r = {77, 77};
    EXPECT_EQ(fn(&r, &c.a, &c.b), &r);
    EXPECT_EQ(r.sec, c.expected.sec);
    EXPECT_EQ(r.nsec, c.expected.nsec);

    // Result and first operand share one record, so the function must read a before writing the
    // result.
    struct time a = c.a; // result is a
    EXPECT_EQ(fn(&a, &a, &c.b), &a);
    EXPECT_EQ(a.sec, c.expected.sec);
    EXPECT_EQ(a.nsec, c.expected.nsec);

    // Result and second operand share one record.
    struct time b = c.b; // result is b
    EXPECT_EQ(fn(&b, &c.a, &b), &b);
    EXPECT_EQ(b.sec, c.expected.sec);
    EXPECT_EQ(b.nsec, c.expected.nsec);
  }
  // 2.7 s + 2.7 s = 5.4 s with a carry, then t - t is zero, all through one record.
  struct time t = {2, 700 * MS}; // a, b and result all one record
  time_add(&t, &t, &t);
  EXPECT_EQ(t.sec, 5);
  EXPECT_EQ(t.nsec, 400 * MS);
  time_sub(&t, &t, &t);
  EXPECT_EQ(t.sec, 0);
  EXPECT_EQ(t.nsec, 0);
}

// ---- time_current --------------------------------------------------------------

TEST(ClockTime, CurrentReadsTheRealTimeClock)
{
  // Readings of the real-time clock taken before and after, to bracket time_current's value.
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  // Out-of-range fields, so fields left unwritten fail the range checks.
  struct time now = {-1, -1};
  EXPECT_EQ(time_current(&now), &now);
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(now.nsec, 0);
  EXPECT_LE(now.nsec, 999999999);
  const int64_t ns = now.sec * S + now.nsec;
  EXPECT_GE(ns, before.tv_sec * S + before.tv_nsec);
  EXPECT_LE(ns, after.tv_sec * S + after.tv_nsec);

  // The span of a short sleep reads as positive and small.
  const timespec pause = {0, 2 * MS};
  nanosleep(&pause, nullptr);
  struct time later;
  time_current(&later);
  struct time elapsed;
  time_sub(&elapsed, &later, &now);
  EXPECT_GE(time_val(&elapsed, TIME_USEC), 2000);
  EXPECT_LT(time_val(&elapsed, TIME_SEC), 10);
}
