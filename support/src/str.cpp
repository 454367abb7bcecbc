// Dynamic strings: the operations that change the content.
//
// The record keeps no length, so appending measures the content first; the
// names this library builds are short and the measure is cheap next to an
// allocation. Storage sizes are powers of two: content that outgrows the
// inline buffer gets room to grow on, and every growth at least doubles.
#include <vesk/str.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr res_T STR_NULL_TEXT = 1;
constexpr res_T STR_NO_MEMORY = 2;

// Whether p points into the len bytes at block (compared as addresses, since
// p may belong to another object).
bool points_into(const char* p, const char* block, const size_t len) noexcept
{
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  return at >= start && at - start < len;
}

// Makes room for size bytes, the NUL included, keeping the first keep bytes of
// the content. text is carried along when it points into storage that moves.
// On failure nothing changes.
res_T reserve(str* s, const size_t size, const size_t keep, const char*& text) noexcept
{
  if(size <= s->allocated) return 0;
  // Beyond this no power of two fits in size_t, and no heap could give it.
  if(size > (SIZE_MAX >> 1) + 1) return STR_NO_MEMORY;
  const size_t capacity = std::bit_ceil(size);

  char* mem;
  if(s->cstr == s->buffer) {
    // The inline buffer stays where it is, and so does any text inside it.
    mem = static_cast<char*>(MEM_ALLOC(s->allocator, capacity));
    if(!mem) return STR_NO_MEMORY;
    std::memcpy(mem, s->buffer, keep);
  } else {
    const bool inside = points_into(text, s->cstr, s->allocated);
    const size_t offset = inside ? static_cast<size_t>(text - s->cstr) : 0;
    // realloc may extend in place; on failure the old storage is still ours.
    mem = static_cast<char*>(MEM_REALLOC(s->allocator, s->cstr, capacity));
    if(!mem) return STR_NO_MEMORY;
    if(inside) text = mem + offset;
  }
  s->cstr = mem;
  s->allocated = capacity;
  return 0;
}

// The content becomes its first at characters followed by the len characters
// of text, which may lie inside the content itself.
res_T write_at(str* s, const size_t at, const char* text, const size_t len) noexcept
{
  if(len > SIZE_MAX - 1 - at) return STR_NO_MEMORY;
  const res_T res = reserve(s, at + len + 1, at, text);
  if(res) return res;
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
  return write_at(s, std::strlen(s->cstr), text, std::strlen(text));
}

VESK_API res_T str_append_char(str* s, const char c) noexcept
{
  assert(s && s->cstr);
  if(c == '\0') return 0;
  return write_at(s, std::strlen(s->cstr), &c, 1);
}

} // extern "C"
