/* Clock time: read the wall clock, subtract and add times, convert them to a
 * count of one unit and write them as text such as "1 day 2 hours 3 mins".
 *
 * A struct time is a plain value owned by the caller: a point (seconds since
 * the clock's epoch) or a span (the difference of two points). A normalised
 * time has 0 <= nsec <= 999999999, also when it is negative: minus half a
 * second is { sec = -1, nsec = 500000000 }. time_val and time_dump work on the
 * total nanoseconds, sec * 1000000000 + nsec, which must fit in 64 bits
 * (|sec| up to 9223372036, about 292 years).
 *
 * Always write `struct time`: in C++ the bare name `time` is the function of
 * <time.h>. Nothing here allocates, keeps state or locks; every function may
 * be called from several threads at once. Records passed are never NULL. */
#ifndef VESK_CLOCK_TIME_H
#define VESK_CLOCK_TIME_H

#include <vesk/vesk.h>

#include <stdint.h>

VESK_BEGIN_DECLS

struct time {
  int64_t sec;  /* whole seconds */
  int64_t nsec; /* nanoseconds, 0 to 999999999 when normalised */
};

/* Units, one bit each: time_val takes exactly one, time_dump any combination. */
enum time_unit {
  TIME_NSEC = 1,
  TIME_USEC = 2,
  TIME_MSEC = 4,
  TIME_SEC = 8,
  TIME_MIN = 16,
  TIME_HOUR = 32,
  TIME_DAY = 64
};

/* Fills *t from the real-time clock (CLOCK_REALTIME) and returns t. */
VESK_API struct time* time_current(struct time* t) VESK_NOEXCEPT;

/* *result = *a - *b, normalised when both inputs are; returns result.
 * result may be a or b. */
VESK_API struct time* time_sub(struct time* result, const struct time* a, const struct time* b)
  VESK_NOEXCEPT;

/* *result = *a + *b, normalised when both inputs are; returns result.
 * result may be a or b. */
VESK_API struct time* time_add(struct time* result, const struct time* a, const struct time* b)
  VESK_NOEXCEPT;

/* The time as a count of unit, truncated toward zero (-1.5 s is -1 TIME_SEC).
 * TIME_NSEC, and any value that is not one of the seven units, gives the total
 * nanoseconds. */
VESK_API int64_t time_val(const struct time* t, int unit) VESK_NOEXCEPT;

/* Writes t as text in the units selected by flags (TIME_* bits ORed):
 * one "<count> <word>" item per selected unit whose count is not 0, from days
 * down to nanoseconds, e.g. "1 day 2 hours 3 mins". A unit left out is carried
 * into the next selected smaller one (one hour with TIME_SEC alone is
 * "3600 secs"); nanoseconds below the smallest selected unit are dropped.
 * The word is singular for counts up to 1, so negative spans read "-5 sec".
 * When no item has a nonzero count, the text is a zero item in the smallest
 * selected unit up to hours ("0 msec"); with TIME_DAY alone, or no unit bit
 * at all, it is empty.
 *
 * buffer: size bytes (size >= 1) that receive the text, cut silently to
 * size - 1 characters plus a NUL; a cut that ends on a blank drops it. A NULL
 * buffer, or a size of 0, writes nothing.
 * len: when not NULL, receives the length of the whole text, whether or not
 * it fitted, so a NULL buffer measures the buffer a call needs (len + 1). */
VESK_API void time_dump(const struct time* t, int flags, size_t* len, char* buffer, size_t size)
  VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_CLOCK_TIME_H */
