// LIFO allocator: a bounded stack carved from one buffer of the parent.
//
// From base up to top the buffer holds one reservation per block not yet
// popped, in carving order: a gap (alignments above 8 only), an 8-byte header,
// the block, an 8-byte footer.
//   header: bits 0-47 the block's rounded size, bits 48-63 pad (the distance
//           from the reservation's start to the block, gap and header included)
//   footer: bits 0-47 the rounded size again, bit 48 set while in use
// The header lets a free find where its reservation starts; the footer lets a
// pop walk down to the reservation below and see whether it is still in use.
//
// One mutex serialises carving, mark-and-pop and the reads of the totals.
// Header reads, zero-filling and copies run outside it: a block's header is
// only written when it is carved, before its owner can see the block.
#include "vesk_internal.h"

#include <vesk/mem_lifo_allocator.h>
#include <vesk/mutex.h>

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace vesk::internal;

namespace {

struct lifo_state {
  unsigned char* top;  // first free byte: the next reservation starts here
  unsigned char* base;
  size_t available;    // bytes from top to the end of the buffer
  size_t capacity;
  mem_allocator* parent;
  struct mutex* mutex;
};

// The header below a block and the footer above it are one word each.
constexpr size_t HEADER_SIZE = sizeof(std::uint64_t);
constexpr size_t FOOTER_SIZE = sizeof(std::uint64_t);
// Block sizes are rounded up to a multiple of this.
constexpr size_t SIZE_UNIT = 8;
constexpr int PAD_SHIFT = 48;
constexpr std::uint64_t SIZE_MASK = (std::uint64_t{1} << PAD_SHIFT) - 1;
constexpr std::uint64_t IN_USE = std::uint64_t{1} << PAD_SHIFT;
// The largest size whose rounding stays below 2^48.
constexpr size_t MAX_SIZE = SIZE_MASK + 1 - SIZE_UNIT;

// The buffer starts at a multiple of MIN_ALIGNMENT and every reservation is a
// multiple of it long, so top always is one and a block aligned to
// MIN_ALIGNMENT sits right above its header.
static_assert(HEADER_SIZE % MIN_ALIGNMENT == 0 && FOOTER_SIZE % MIN_ALIGNMENT == 0);
static_assert(SIZE_UNIT % MIN_ALIGNMENT == 0);
// The largest pad (header and gap) fits the header's 16-bit field.
static_assert(HEADER_SIZE + MAX_ALIGNMENT - MIN_ALIGNMENT < std::uint64_t{1} << (64 - PAD_SHIFT));

// The call site the parent sees for the state and for the buffer.
constexpr const char* SETUP_FILE = "src/mem_lifo_allocator";
constexpr unsigned int STATE_LINE = 259;
constexpr unsigned int BUFFER_LINE = 266;

inline std::uint64_t read_word(const unsigned char* at) noexcept
{
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline void write_word(unsigned char* at, const std::uint64_t word) noexcept
{
  std::memcpy(at, &word, sizeof word);
}

inline size_t rounded_size(const unsigned char* block) noexcept
{
  return read_word(block - HEADER_SIZE) & SIZE_MASK;
}

// Locking the platform mutex here saves a call through the mutex module on
// every operation.
inline void lock(mutex* handle) noexcept
{
  pthread_mutex_lock(platform_mutex(handle));
}

inline void unlock(mutex* handle) noexcept
{
  pthread_mutex_unlock(platform_mutex(handle));
}

inline lifo_state* state(void* data) noexcept
{
  return static_cast<lifo_state*>(data);
}

[[noreturn]] void alignment_fault() noexcept
{
  std::fputs("error:\"src/mem_lifo_allocator\":104\n", stderr);
  std::abort();
}

// Reserves room for a block of size bytes at a multiple of alignment (a power
// of two) on top of the stack; NULL when it does not fit. Inlined so that the
// alignment of the plain operations is a constant.
[[gnu::always_inline]] inline unsigned char* carve(lifo_state* s, const size_t size, const size_t alignment) noexcept
{
  if(size > MAX_SIZE) return nullptr;
  const size_t effective = effective_alignment(alignment);
  const size_t rounded = (size + SIZE_UNIT - 1) & ~(SIZE_UNIT - 1);

  lock(s->mutex);
  const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(s->top);
  const std::uintptr_t address =
    effective == MIN_ALIGNMENT ? top + HEADER_SIZE
                               : (top + HEADER_SIZE + effective - 1) & ~std::uintptr_t{effective - 1};
  const size_t pad = address - top;
  // Cannot wrap: rounded < 2^48 and pad <= 32768.
  const size_t need = pad + rounded + FOOTER_SIZE;
  if(need > s->available) {
    unlock(s->mutex);
    return nullptr;
  }
  unsigned char* block = s->top + pad;
  s->top += need;
  s->available -= need;
  write_word(block - HEADER_SIZE, rounded | (std::uint64_t{pad} << PAD_SHIFT));
  write_word(block + rounded, rounded | IN_USE);
  if(reinterpret_cast<std::uintptr_t>(block) & (effective - 1)) alignment_fault();
  unlock(s->mutex);
  return block;
}

// ---- Operations of the record ---------------------------------------------------

void* lifo_alloc(void* data, const size_t size, const char*, const unsigned int) noexcept
{
  return carve(state(data), size, MIN_ALIGNMENT);
}

void* lifo_calloc(void* data, const size_t count, const size_t size, const char*,
                  const unsigned int) noexcept
{
  size_t bytes;
  if(!checked_product(count, size, bytes)) return nullptr;
  void* block = carve(state(data), bytes, MIN_ALIGNMENT);
  if(block) std::memset(block, 0, bytes);
  return block;
}

void* lifo_alloc_aligned(void* data, const size_t size, const size_t alignment, const char*,
                         const unsigned int) noexcept
{
  if(!is_valid_alignment(alignment)) return nullptr;
  return carve(state(data), size, alignment);
}

void lifo_free(void* data, void* mem) noexcept
{
  if(!mem) return;
  lifo_state* s = state(data);
  auto* block = static_cast<unsigned char*>(mem);
  const std::uint64_t header = read_word(block - HEADER_SIZE);
  const size_t rounded = header & SIZE_MASK;
  unsigned char* end = block + rounded + FOOTER_SIZE;

  lock(s->mutex);
  write_word(block + rounded, rounded);  // marked free
  if(end == s->top) {
    // Pop it, then every freed reservation just below it.
    unsigned char* position = block - (header >> PAD_SHIFT);
    while(position != s->base) {
      const std::uint64_t footer = read_word(position - FOOTER_SIZE);
      if(footer & IN_USE) break;
      const unsigned char* below = position - FOOTER_SIZE - (footer & SIZE_MASK);
      position = const_cast<unsigned char*>(below) - (read_word(below - HEADER_SIZE) >> PAD_SHIFT);
    }
    s->available += static_cast<size_t>(s->top - position);
    s->top = position;
  }
  unlock(s->mutex);
}

void* lifo_realloc(void* data, void* mem, const size_t size, const char*,
                   const unsigned int) noexcept
{
  if(!size) {
    lifo_free(data, mem);
    return nullptr;
  }
  unsigned char* block = carve(state(data), size, MIN_ALIGNMENT);
  if(!block || !mem) return block;
  const size_t old_size = rounded_size(static_cast<unsigned char*>(mem));
  std::memcpy(block, mem, old_size < size ? old_size : size);
  lifo_free(data, mem);
  return block;
}

size_t lifo_mem_size(void*, void* mem) noexcept
{
  return mem ? rounded_size(static_cast<unsigned char*>(mem)) : 0;
}

size_t lifo_allocated_size(const void* data) noexcept
{
  const auto* s = static_cast<const lifo_state*>(data);
  lock(s->mutex);
  const size_t reserved = s->capacity - s->available;
  unlock(s->mutex);
  return reserved;
}

size_t lifo_dump(const void* data, char* buffer, const size_t len) noexcept
{
  return dump_text(buffer, len, "%lu bytes allocated.",
                   static_cast<unsigned long>(lifo_allocated_size(data)));
}

constexpr mem_allocator lifo_allocator_operations(lifo_state* s) noexcept
{
  return {lifo_alloc, lifo_calloc,   lifo_realloc,        lifo_alloc_aligned,
          lifo_free,  lifo_mem_size, lifo_allocated_size, lifo_dump,
          s};
}

res_T fail_setup(mem_allocator* allocator) noexcept
{
  mem_shutdown_lifo_allocator(allocator);
  return RES_NO_MEMORY;
}

} // namespace

extern "C" {

VESK_API res_T mem_init_lifo_allocator(mem_allocator* allocator, mem_allocator* parent,
                                       size_t capacity) noexcept
{
  if(!allocator || !parent) {
    mem_shutdown_lifo_allocator(allocator);
    return RES_NULL_ARG;
  }
  *allocator = mem_allocator{};
  auto* s = static_cast<lifo_state*>(
    parent->calloc(parent->data, 1, sizeof(lifo_state), SETUP_FILE, STATE_LINE));
  if(!s) return fail_setup(allocator);
  allocator->data = s;
  s->parent = parent;
  s->base = static_cast<unsigned char*>(
    parent->alloc_aligned(parent->data, capacity, MIN_ALIGNMENT, SETUP_FILE, BUFFER_LINE));
  if(!s->base) return fail_setup(allocator);
  s->mutex = mutex_create();
  if(!s->mutex) return fail_setup(allocator);
  s->top = s->base;
  s->available = capacity;
  s->capacity = capacity;
  *allocator = lifo_allocator_operations(s);
  return RES_OK;
}

VESK_API void mem_shutdown_lifo_allocator(mem_allocator* allocator) noexcept
{
  if(!allocator) return;
  if(auto* s = static_cast<lifo_state*>(allocator->data)) {
    if(s->mutex) mutex_destroy(s->mutex);
    if(s->base) s->parent->rm(s->parent->data, s->base);
    s->parent->rm(s->parent->data, s);
  }
  *allocator = mem_allocator{};
}

} // extern "C"
