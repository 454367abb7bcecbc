// Dynamic strings: the operations that change the content.
//
// The record keeps no length, so appending measures the content first. Every
// change goes through one copy (write_at). Storage sizes are powers of two:
// content that outgrows the inline buffer gets room to grow on, and every
// growth at least doubles.
#include "vesk_internal.h"

#include <vesk/str.h>

#include <bit>
#include <cstdint>
#include <cstring>

using namespace vesk::internal;

namespace {

// Whether p points into the len bytes at block (compared as addresses, since
// p may belong to another object).
bool points_into(const char* p, const char* block, const size_t len) noexcept
{
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  return at >= start && at - start < len;
}

// Moves the content to storage for at least size bytes, the NUL included.
// On failure nothing changes.
res_T grow(str* s, const size_t size) noexcept
{
  // Beyond this no power of two fits in size_t, and no heap could give it.
  if(size > (SIZE_MAX >> 1) + 1) return RES_NO_MEMORY;
  const size_t capacity = std::bit_ceil(size);

  char* mem;
  if(s->cstr == s->buffer) {
    mem = static_cast<char*>(MEM_ALLOC(s->allocator, capacity));
    if(!mem) return RES_NO_MEMORY;
    // The whole buffer, so that text taken from anywhere in it can follow.
    std::memcpy(mem, s->buffer, sizeof(s->buffer));
  } else {
    // realloc may extend in place; on failure the old storage is still ours.
    mem = static_cast<char*>(MEM_REALLOC(s->allocator, s->cstr, capacity));
    if(!mem) return RES_NO_MEMORY;
  }
  s->cstr = mem;
  s->allocated = capacity;
  return RES_OK;
}

// The content becomes its first at characters followed by the len characters
// of text, which may lie inside the string's own storage. On failure the
// content stays as it was.
res_T write_at(str* s, const size_t at, const char* text, const size_t len) noexcept
{
  if(len > SIZE_MAX - 1 - at) return RES_NO_MEMORY;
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
  return RES_OK;
}

} // namespace

extern "C" {

VESK_API res_T str_set(str* s, const char* text) noexcept
{
  assert(s && s->cstr);
  if(!text) return RES_NULL_ARG;
  return write_at(s, 0, text, std::strlen(text));
}

VESK_API res_T str_append(str* s, const char* text) noexcept
{
  assert(s && s->cstr);
  if(!text) return RES_NULL_ARG;
  return write_at(s, std::strlen(s->cstr), text, std::strlen(text));
}

VESK_API res_T str_append_char(str* s, const char c) noexcept
{
  assert(s && s->cstr);
  if(c == '\0') return RES_OK;
  return write_at(s, std::strlen(s->cstr), &c, 1);
}

} // extern "C"
