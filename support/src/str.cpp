// Dynamic strings: the operations that change the content.
//
// The record keeps no length, so appending measures the content first, in a
// way that suits content written just before (content_length). Storage sizes
// are powers of two: content that outgrows the inline buffer gets room to
// grow on, and every growth at least doubles.
#include <vesk/str.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr res_T STR_NULL_TEXT = 1;
constexpr res_T STR_NO_MEMORY = 2;
// Texts up to this length are appended in one pass; longer ones are measured
// and copied by the library's vector routines.
constexpr size_t SHORT_TEXT = 16;

// Whether p points into the len bytes at block (compared as addresses, since
// p may belong to another object).
bool points_into(const char* p, const char* block, const size_t len) noexcept
{
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  return at >= start && at - start < len;
}

// Length of the content, which was usually written just before. Loads that
// span several pending stores wait for them to reach the cache, so inline
// content (at most 15 bytes, written piecemeal) is read a byte at a time, two
// per step so that the compiler keeps the loop rather than calling strlen.
// Allocated storage at an 8-byte-aligned cstr is whole words (a power of two
// of at least 32 bytes) and is read a word at a time, never past its end; the
// bytes after the NUL do not affect the result.
[[gnu::always_inline]] inline size_t content_length(const str* s) noexcept
{
  const char* p = s->cstr;
  if(p != s->buffer && reinterpret_cast<std::uintptr_t>(p) % 8 == 0) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    for(size_t i = 0;; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      // The lowest byte set here is the first zero byte of the word.
      const std::uint64_t zeros = (word - ones) & ~word & (ones << 7);
      if(zeros) return i + static_cast<size_t>(std::countr_zero(zeros)) / 8;
    }
  }
  size_t n = 0;
  while(p[n] != '\0' && p[n + 1] != '\0') n += 2;
  return p[n] != '\0' ? n + 1 : n;
}

// Moves the content to storage for at least size bytes, the NUL included.
// On failure nothing changes. Kept out of line: the calls that fit in place
// stay short.
[[gnu::noinline]] res_T grow(str* s, const size_t size) noexcept
{
  // Beyond this no power of two fits in size_t, and no heap could give it.
  if(size > (SIZE_MAX >> 1) + 1) return STR_NO_MEMORY;
  const size_t capacity = std::bit_ceil(size);

  char* mem;
  if(s->cstr == s->buffer) {
    mem = static_cast<char*>(MEM_ALLOC(s->allocator, capacity));
    if(!mem) return STR_NO_MEMORY;
    // The whole buffer, so that text taken from anywhere in it can follow.
    std::memcpy(mem, s->buffer, sizeof(s->buffer));
  } else {
    // realloc may extend in place; on failure the old storage is still ours.
    mem = static_cast<char*>(MEM_REALLOC(s->allocator, s->cstr, capacity));
    if(!mem) return STR_NO_MEMORY;
  }
  s->cstr = mem;
  s->allocated = capacity;
  return 0;
}

// The content becomes its first at characters followed by the len characters
// of text, which may lie inside the string's own storage.
inline res_T write_at(str* s, const size_t at, const char* text, const size_t len) noexcept
{
  if(len > SIZE_MAX - 1 - at) return STR_NO_MEMORY;
  const size_t size = at + len + 1;
  if(size > s->allocated) {
    // Storage moves: text inside it moves along, at the same offset.
    const bool inside = points_into(text, s->cstr, s->allocated);
    const size_t offset = inside ? static_cast<size_t>(text - s->cstr) : 0;
    const res_T res = grow(s, size);
    if(res) return res;
    if(inside) text = s->cstr + offset;
  }
  std::memmove(s->cstr + at, text, len);
  s->cstr[at + len] = '\0';
  return 0;
}

} // namespace

extern "C" {

VESK_API res_T str_set(str* s, const char* text) noexcept
{
  assert(s && s->cstr);
  if(!text) return STR_NULL_TEXT;
  return write_at(s, 0, text, std::strlen(text));
}

VESK_API res_T str_append(str* s, const char* text) noexcept
{
  assert(s && s->cstr);
  if(!text) return STR_NULL_TEXT;
  const size_t at = content_length(s);
  if(!points_into(text, s->cstr, s->allocated)) {
    // A short text is measured as it is copied into the room there is. Its
    // first character goes in last, so that the content stays whole until
    // the whole text is in.
    char* const end = s->cstr + at;
    const size_t room = s->allocated - 1 - at;
    if(text[0] == '\0') return 0;
    size_t len = 1;
    for(; len < SHORT_TEXT && text[len] != '\0'; ++len) {
      if(len < room) end[len] = text[len];
    }
    // A longer text, or one that needs room, takes the general way.
    if(text[len] != '\0') return write_at(s, at, text, len + std::strlen(text + len));
    if(len > room) return write_at(s, at, text, len);
    end[len] = '\0';
    end[0] = text[0];
    return 0;
  }
  return write_at(s, at, text, std::strlen(text));
}

VESK_API res_T str_append_char(str* s, const char c) noexcept
{
  assert(s && s->cstr);
  if(c == '\0') return 0;
  const size_t at = content_length(s);
  if(at + 2 > s->allocated) {
    const res_T res = grow(s, at + 2);
    if(res) return res;
  }
  s->cstr[at] = c;
  s->cstr[at + 1] = '\0';
  return 0;
}

} // extern "C"
