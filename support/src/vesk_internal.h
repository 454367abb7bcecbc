// What vesk's modules share and its public headers do not show. Never
// installed. Every name here lives in vesk::internal, hidden from the exports
// of libvesk.so; a module opens it with one using-directive and keeps its own
// helpers in an anonymous namespace.
#ifndef VESK_SRC_VESK_INTERNAL_H
#define VESK_SRC_VESK_INTERNAL_H

#include <vesk/mutex.h>
#include <vesk/vesk.h>

#include <pthread.h>

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#pragma GCC visibility push(hidden)

namespace vesk::internal {

// ---- Results --------------------------------------------------------------------
// The codes of the allocator set-up functions and of the string functions.

constexpr res_T RES_OK = 0;
// A required pointer argument (record, parent allocator, text) is null.
constexpr res_T RES_NULL_ARG = 1;
// Memory or a mutex cannot be obtained, or a size cannot be represented.
constexpr res_T RES_NO_MEMORY = 2;

// ---- Alignment and sizes --------------------------------------------------------

// Every block of every allocator is aligned to at least this (posix_memalign
// asks for a multiple of the pointer size, and the LIFO's headers are words).
constexpr size_t MIN_ALIGNMENT = 8;
// The largest alignment any allocator accepts: the proxy keeps it in two bytes
// before a block, the LIFO allocator the gap it makes in a 16-bit field.
constexpr size_t MAX_ALIGNMENT = 32768;

// The alignment a block asked with alignment really gets.
constexpr size_t effective_alignment(const size_t alignment) noexcept
{
  return alignment < MIN_ALIGNMENT ? MIN_ALIGNMENT : alignment;
}

// Whether an allocator accepts alignment: a power of two up to MAX_ALIGNMENT
// (0 is refused).
constexpr bool is_valid_alignment(const size_t alignment) noexcept
{
  return std::has_single_bit(alignment) && alignment <= MAX_ALIGNMENT;
}

// product = count * size; false, with product unspecified, when it does not
// fit in size_t. A calloc must refuse such a product rather than hand out a
// block smaller than asked.
inline bool checked_product(const size_t count, const size_t size, size_t& product) noexcept
{
  return !__builtin_mul_overflow(count, size, &product);
}

// ---- Dumps ----------------------------------------------------------------------

// Formats into buffer as snprintf does, cut to len - 1 characters plus a NUL
// (len 0 writes nothing, buffer may then be null), and returns the length of
// the whole text, whether or not it fitted.
[[gnu::format(printf, 3, 4)]] inline size_t dump_text(char* buffer, const size_t len,
                                                      const char* format, ...) noexcept
{
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, len, format, args);
  va_end(args);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// ---- Mutexes --------------------------------------------------------------------

// A handle of vesk/mutex.h is the address of its pthread mutex. These two
// functions are the one place that says so: pthread_mutex.cpp makes and takes
// handles through them, a condition waits on the platform mutex, and the LIFO
// allocator locks it directly, saving a call through the mutex module.
inline pthread_mutex_t* platform_mutex(mutex* handle) noexcept
{
  return reinterpret_cast<pthread_mutex_t*>(handle);
}

inline mutex* mutex_handle(pthread_mutex_t* platform) noexcept
{
  return reinterpret_cast<mutex*>(platform);
}

} // namespace vesk::internal

#pragma GCC visibility pop

#endif // VESK_SRC_VESK_INTERNAL_H
