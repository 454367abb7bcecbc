// Proxy allocator: tracks every block live through a wrapped allocator.
//
// Each raw block from the wrapped allocator starts with a header; the
// caller's block follows at an offset that keeps it aligned, and the two bytes
// just before it hold that alignment, so the header is found from the
// caller's pointer alone. Headers form a doubly linked list, newest first,
// guarded by the proxy's mutex; the wrapped allocator is called outside it.
#include "vesk_internal.h"

#include <vesk/mem_proxy_allocator.h>
#include <vesk/mutex.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace vesk::internal;

namespace {

struct proxy_block_header {
  proxy_block_header* next;  // next older live block
  proxy_block_header* prev;  // next newer live block
  size_t size;               // as asked, header excluded
  const char* file;
  unsigned int line;
};
static_assert(sizeof(proxy_block_header) == 40);

struct proxy_state {
  mem_allocator* allocator;  // the wrapped record
  struct mutex* mutex;
  proxy_block_header* block_list;  // newest live block
};

// The call sites the wrapped allocator sees are fixed, so that the dump of a
// proxy wrapping this one names the same place whatever this file becomes.
constexpr const char* PROXY_FILE = "src/mem_proxy_allocator";
constexpr unsigned int PROXY_BLOCK_LINE = 70;
constexpr unsigned int PROXY_STATE_LINE = 276;

static_assert(MAX_ALIGNMENT <= 0xffff, "the alignment is kept in two bytes before the block");

// Smallest multiple of the alignment that leaves room for the header.
constexpr size_t block_offset(const size_t alignment) noexcept
{
  return (alignment + sizeof(proxy_block_header) - 1) & ~(alignment - 1);
}
static_assert(block_offset(8) == 40 && block_offset(16) == 48 && block_offset(32) == 64);
static_assert(block_offset(64) == 64 && block_offset(MAX_ALIGNMENT) == MAX_ALIGNMENT);

size_t alignment_of(const void* block) noexcept
{
  const auto* bytes = static_cast<const unsigned char*>(block);
  return static_cast<size_t>(bytes[-2]) * 256 + bytes[-1];
}

proxy_block_header* header_of(void* block) noexcept
{
  return reinterpret_cast<proxy_block_header*>(static_cast<unsigned char*>(block) -
                                               block_offset(alignment_of(block)));
}

proxy_state* state_of(const void* data) noexcept
{
  return static_cast<proxy_state*>(const_cast<void*>(data));
}

class locked {
public:
  explicit locked(const proxy_state* state) noexcept : mutex_(state->mutex) { mutex_lock(mutex_); }
  ~locked() { mutex_unlock(mutex_); }
  locked(const locked&) = delete;
  locked& operator=(const locked&) = delete;

private:
  struct mutex* mutex_;
};

size_t raw_size(const proxy_state* state, proxy_block_header* header) noexcept
{
  return state->allocator->mem_size(state->allocator->data, header);
}

void* make_block(proxy_state* state, const size_t size, const size_t alignment, const char* file,
                 const unsigned int line) noexcept
{
  const size_t a = effective_alignment(alignment);
  const size_t offset = block_offset(a);
  size_t total = 0;
  // A wrapped size that wraps around would yield a block smaller than asked.
  if(__builtin_add_overflow(size, offset, &total)) return nullptr;

  mem_allocator* wrapped = state->allocator;
  void* raw = wrapped->alloc_aligned(wrapped->data, total, a, PROXY_FILE, PROXY_BLOCK_LINE);
  if(!raw) return nullptr;

  auto* block = static_cast<unsigned char*>(raw) + offset;
  block[-2] = static_cast<unsigned char>(a >> 8);
  block[-1] = static_cast<unsigned char>(a & 0xff);
  auto* header = static_cast<proxy_block_header*>(raw);
  header->prev = nullptr;
  header->size = size;
  header->file = file;
  header->line = line;

  const locked lock(state);
  header->next = state->block_list;
  if(header->next) header->next->prev = header;
  state->block_list = header;
  return block;
}

void release_block(proxy_state* state, void* block) noexcept
{
  proxy_block_header* header = header_of(block);
  {
    const locked lock(state);
    if(header->prev) header->prev->next = header->next;
    else state->block_list = header->next;
    if(header->next) header->next->prev = header->prev;
  }
  state->allocator->rm(state->allocator->data, header);
}

// ---- Operations, reached only through a record --------------------------------

void* proxy_alloc(void* data, const size_t size, const char* file, const unsigned int line) noexcept
{
  return make_block(state_of(data), size, MIN_ALIGNMENT, file, line);
}

void* proxy_calloc(void* data, const size_t count, const size_t size, const char* file,
                   const unsigned int line) noexcept
{
  size_t bytes;
  if(!checked_product(count, size, bytes)) return nullptr;
  void* block = make_block(state_of(data), bytes, MIN_ALIGNMENT, file, line);
  if(block) std::memset(block, 0, bytes);
  return block;
}

void* proxy_alloc_aligned(void* data, const size_t size, const size_t alignment, const char* file,
                          const unsigned int line) noexcept
{
  if(!is_valid_alignment(alignment)) return nullptr;
  return make_block(state_of(data), size, alignment, file, line);
}

void proxy_free(void* data, void* block) noexcept
{
  if(block) release_block(state_of(data), block);
}

void* proxy_realloc(void* data, void* block, const size_t size, const char* file,
                    const unsigned int line) noexcept
{
  proxy_state* state = state_of(data);
  if(!block) return size ? make_block(state, size, MIN_ALIGNMENT, file, line) : nullptr;
  if(!size) {
    release_block(state, block);
    return nullptr;
  }
  const size_t old_size = header_of(block)->size;
  if(old_size == size) return block;
  void* fresh = make_block(state, size, alignment_of(block), file, line);
  // On failure the old block stays the caller's, as with every other allocator.
  if(!fresh) return nullptr;
  std::memcpy(fresh, block, std::min(old_size, size));
  release_block(state, block);
  return fresh;
}

size_t proxy_mem_size(void* data, void* block) noexcept
{
  return block ? raw_size(state_of(data), header_of(block)) : 0;
}

size_t proxy_allocated_size(const void* data) noexcept
{
  const proxy_state* state = state_of(data);
  size_t total = 0;
  const locked lock(state);
  for(proxy_block_header* h = state->block_list; h; h = h->next) total += raw_size(state, h);
  return total;
}

size_t proxy_dump(const void* data, char* buffer, const size_t len) noexcept
{
  if(!buffer) return 0;
  const proxy_state* state = state_of(data);
  // One character is held back: the text never exceeds len - 2 characters.
  size_t space = len ? len - 1 : 0;
  size_t total = 0;
  char* position = buffer;
  const locked lock(state);
  for(proxy_block_header* h = state->block_list; h; h = h->next) {
    const int n = std::snprintf(position, space, "%lu bytes allocated at %s:%u%s",
                                static_cast<unsigned long>(raw_size(state, h)),
                                h->file ? h->file : "none", h->line, h->next ? ".\n" : ".");
    const size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    total += length;
    if(length < space) {
      position += length;
      space -= length;
      continue;
    }
    // A zero-length buffer has no byte to terminate.
    if(len) position[space] = '\0';
    break;
  }
  return total;
}

constexpr mem_allocator proxy_allocator_operations(proxy_state* state) noexcept
{
  return {proxy_alloc, proxy_calloc,   proxy_realloc,        proxy_alloc_aligned,
          proxy_free,  proxy_mem_size, proxy_allocated_size, proxy_dump,
          state};
}

} // namespace

extern "C" {

VESK_API res_T mem_init_proxy_allocator(mem_allocator* proxy, mem_allocator* allocator) noexcept
{
  // Previous contents are not interpreted: an uninitialised record must not
  // be mistaken for a live proxy and torn down.
  if(proxy) *proxy = mem_allocator{};
  if(!proxy || !allocator) return RES_NULL_ARG;

  auto* state = static_cast<proxy_state*>(
    allocator->calloc(allocator->data, 1, sizeof(proxy_state), PROXY_FILE, PROXY_STATE_LINE));
  if(!state) return RES_NO_MEMORY;
  proxy->data = state;
  state->allocator = allocator;
  state->mutex = mutex_create();
  if(!state->mutex) {
    mem_shutdown_proxy_allocator(proxy);
    return RES_NO_MEMORY;
  }
  *proxy = proxy_allocator_operations(state);
  return RES_OK;
}

VESK_API void mem_shutdown_proxy_allocator(mem_allocator* proxy) noexcept
{
  if(!proxy) return;
  if(auto* state = static_cast<proxy_state*>(proxy->data)) {
    if(state->mutex) mutex_destroy(state->mutex);
    mem_allocator* wrapped = state->allocator;
    wrapped->rm(wrapped->data, state);
  }
  *proxy = mem_allocator{};
}

} // extern "C"
