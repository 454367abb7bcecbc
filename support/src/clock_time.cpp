// Clock time: (sec, nsec) records, their arithmetic and their text form.
// `struct time` is spelled out everywhere: <time.h> makes the bare name the function.
#include <vesk/clock_time.h>

#include <cstring>
#include <time.h>

namespace {

constexpr int64_t nsec_per_sec = 1000000000;

// A unit of the text. The word is the stem plus "s" when plural, then a blank.
struct unit_text {
  int flag;
  int64_t nsec;
  const char* stem;
  size_t stem_len;
};

// In the order the items are written, largest first.
constexpr unit_text units[] = {
  {TIME_DAY, 86400 * nsec_per_sec, "day", 3},
  {TIME_HOUR, 3600 * nsec_per_sec, "hour", 4},
  {TIME_MIN, 60 * nsec_per_sec, "min", 3},
  {TIME_SEC, nsec_per_sec, "sec", 3},
  {TIME_MSEC, 1000000, "msec", 4},
  {TIME_USEC, 1000, "usec", 4},
  {TIME_NSEC, 1, "nsec", 4},
};
constexpr int all_units = TIME_NSEC | TIME_USEC | TIME_MSEC | TIME_SEC | TIME_MIN | TIME_HOUR | TIME_DAY;

// Longest item: "-9223372036854775808 msecs ".
constexpr size_t max_item_len = 20 + 1 + 5 + 1;

// Wraps rather than overflows: times beyond about 292 years are the caller's to avoid.
int64_t total_nsec(const struct time* t) noexcept
{
  return static_cast<int64_t>(static_cast<uint64_t>(t->sec) * nsec_per_sec
                              + static_cast<uint64_t>(t->nsec));
}

// Writes the item "<count> <word> " at out, the bytes "%li %s" would give;
// returns the end of the item. The word is singular for any count up to 1,
// negative counts included.
char* put_item(char* out, int64_t count, const unit_text& u) noexcept
{
  char digits[20];
  char* first = digits + sizeof digits;
  // Magnitude in unsigned arithmetic so that INT64_MIN has one too.
  uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while(magnitude);
  if(count < 0) *out++ = '-';
  const size_t ndigits = static_cast<size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, ndigits);
  out += ndigits;
  *out++ = ' ';
  std::memcpy(out, u.stem, u.stem_len);
  out += u.stem_len;
  if(count > 1) *out++ = 's';
  *out++ = ' ';
  return out;
}

// The whole text with its final blank into text (room for every unit's item);
// returns its length.
size_t format(const struct time* t, int flags, char* text) noexcept
{
  char* end = text;
  int64_t rest = total_nsec(t);
  for(const unit_text& u : units) {
    if(!(flags & u.flag)) continue; // its amount stays in rest for a smaller unit
    const int64_t count = rest / u.nsec;
    if(count == 0) continue;
    end = put_item(end, count, u);
    rest -= count * u.nsec;
  }
  if(end == text) {
    // Nothing to show: "0" in the smallest selected unit, though never in days.
    for(size_t i = sizeof units / sizeof *units; i-- > 1;) {
      if(flags & units[i].flag) {
        end = put_item(end, 0, units[i]);
        break;
      }
    }
  }
  return static_cast<size_t>(end - text);
}

} // namespace

extern "C" {

VESK_API struct time* time_current(struct time* t) noexcept
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  t->sec = now.tv_sec;
  t->nsec = now.tv_nsec;
  return t;
}

VESK_API struct time* time_sub(struct time* result, const struct time* a, const struct time* b) noexcept
{
  int64_t sec = a->sec - b->sec;
  int64_t nsec = a->nsec - b->nsec;
  if(nsec < 0) {
    --sec;
    nsec += nsec_per_sec;
  }
  result->sec = sec;
  result->nsec = nsec;
  return result;
}

VESK_API struct time* time_add(struct time* result, const struct time* a, const struct time* b) noexcept
{
  int64_t sec = a->sec + b->sec;
  int64_t nsec = a->nsec + b->nsec;
  if(nsec >= nsec_per_sec) {
    ++sec;
    nsec -= nsec_per_sec;
  }
  result->sec = sec;
  result->nsec = nsec;
  return result;
}

VESK_API int64_t time_val(const struct time* t, int unit) noexcept
{
  const int64_t total = total_nsec(t);
  for(const unit_text& u : units) {
    if(u.flag == unit) return total / u.nsec;
  }
  return total;
}

VESK_API void time_dump(const struct time* t, int flags, size_t* len, char* buffer, size_t size) noexcept
{
  const bool writable = buffer && size > 0;
  if(len) *len = 0;
  if(writable) buffer[0] = '\0';
  if(!(flags & all_units)) return;

  char text[sizeof units / sizeof *units * max_item_len];
  const size_t full = format(t, flags, text);
  if(full == 0) return; // days alone and less than a day: empty text
  if(len) *len = full - 1; // the final blank is not part of the text

  if(!writable) return;
  size_t n = full < size - 1 ? full : size - 1;
  std::memcpy(buffer, text, n);
  if(n > 0 && buffer[n - 1] == ' ') --n;
  buffer[n] = '\0';
}

} // extern "C"
