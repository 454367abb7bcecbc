/* Dynamic strings: growable, NUL-terminated, with a 16-byte inline buffer.
 *
 *   struct str name;
 *   str_init(NULL, &name);            // NULL: storage from mem_default_allocator
 *   str_set(&name, "part");
 *   str_append_char(&name, '_');
 *   str_append(&name, "0.stl");
 *   use(str_get(&name));              // "part_0.stl"
 *   str_release(&name);
 *
 * Content of up to 15 characters lives in the record's own buffer and needs
 * no memory; longer content moves to storage obtained from the allocator
 * record given to str_init, which grows it geometrically and gets it back on
 * str_release. While the content is inline the record must not be copied or
 * moved (cstr points into it). A record is used by one thread at a time.
 * A NULL str is a programming error, stopped by an assertion. */
#ifndef VESK_STR_H
#define VESK_STR_H

#include <assert.h>
#include <vesk/mem_allocator.h>
#include <vesk/vesk.h>

VESK_BEGIN_DECLS

struct str {
  /* Owns any storage outside buffer; never NULL after str_init. */
  struct mem_allocator* allocator;
  /* Bytes of the storage at cstr, the terminating NUL included; 16 while inline. */
  size_t allocated;
  /* The content, always NUL-terminated: buffer, or storage from allocator;
   * NULL after str_release. */
  char* cstr;
  char buffer[16];
};

/* Makes str an empty string whose storage will come from allocator, or from
 * mem_default_allocator when allocator is NULL. */
static inline void
str_init(struct mem_allocator* allocator, struct str* str)
{
  assert(str);
  str->allocator = allocator ? allocator : &mem_default_allocator;
  str->allocated = sizeof(str->buffer);
  str->cstr = str->buffer;
  str->buffer[0] = '\0';
}

/* Hands storage outside the inline buffer back to the string's allocator,
 * once, and leaves str without content (str_get gives NULL). Content still
 * inline calls no allocator. Use str_init again before any other use. */
static inline void
str_release(struct str* str)
{
  assert(str);
  if(str->cstr && str->cstr != str->buffer) MEM_RM(str->allocator, str->cstr);
  str->cstr = NULL;
}

/* The NUL-terminated content, owned by str: valid until the next call that
 * changes or releases str. NULL after str_release. */
static inline char*
str_get(const struct str* str)
{
  assert(str);
  return str->cstr;
}

/* The three calls below return 0 on success. On failure they return 1 for a
 * NULL text, or 2 when storage could not be obtained (or the length would not
 * fit in size_t), and leave the content as it was. text may point into str's
 * own content. str must be initialised and not released. */

/* The content becomes a copy of text. */
VESK_API res_T str_set(struct str* str, const char* text) VESK_NOEXCEPT;

/* Adds text at the end of the content. */
VESK_API res_T str_append(struct str* str, const char* text) VESK_NOEXCEPT;

/* Adds the character c at the end of the content; '\0' changes nothing. */
VESK_API res_T str_append_char(struct str* str, const char c) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_STR_H */
