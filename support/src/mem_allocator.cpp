// Process-wide counted memory and the regular allocator.
//
// Every amount counted is the usable size the heap reports for a block
// (malloc_usable_size), so the totals say what the heap really gave. The
// counters change by sequentially consistent atomic add and subtract and are
// read with plain loads: readers get snapshots, writers never take a lock.
#include "vesk_internal.h"

#include <vesk/mem_allocator.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

using namespace vesk::internal;

namespace {

// Bytes held through the process-wide functions.
size_t g_allocated_size = 0;

inline void add(size_t& counter, const size_t amount) noexcept
{
  std::atomic_ref<size_t>(counter).fetch_add(amount);
}

inline void sub(size_t& counter, const size_t amount) noexcept
{
  std::atomic_ref<size_t>(counter).fetch_sub(amount);
}

inline size_t load(const size_t& counter) noexcept
{
  // Totals are snapshots: a relaxed load is a plain load on x86-64, and it
  // keeps concurrent readers free of data races.
  return std::atomic_ref<size_t>(const_cast<size_t&>(counter)).load(std::memory_order_relaxed);
}

// State of a regular allocator.
struct alloc_counter {
  size_t allocation_count;
  size_t allocated_bytes;
};

alloc_counter default_alloc_counter = {0, 0};

inline size_t usable_size(void* mem) noexcept
{
  return mem ? malloc_usable_size(mem) : 0;
}

// ---- The counted heap, under the process-wide functions and the regular
// allocators. Each call measures a block once and hands the size on.

// A block of size (nonzero) bytes counted in the process-wide total, or null.
inline void* heap_alloc(const size_t size, size_t& usable) noexcept
{
  void* mem = std::malloc(size);
  usable = usable_size(mem);
  add(g_allocated_size, usable);
  return mem;
}

inline void* heap_alloc_aligned(const size_t size, const size_t alignment, size_t& usable) noexcept
{
  if(!size || !is_valid_alignment(alignment)) return nullptr;
  void* mem = nullptr;
  // The pointer alone tells success: it stays null on failure.
  (void)posix_memalign(&mem, effective_alignment(alignment), size);
  usable = usable_size(mem);
  add(g_allocated_size, usable);
  return mem;
}

// Resizes a live block of old_usable bytes to size (nonzero) bytes. On
// failure the old block is still the caller's and stays counted.
inline void* heap_realloc(void* mem, const size_t old_usable, const size_t size, size_t& usable) noexcept
{
  sub(g_allocated_size, old_usable);
  void* new_mem = std::realloc(mem, size);
  usable = new_mem ? usable_size(new_mem) : old_usable;
  add(g_allocated_size, usable);
  return new_mem;
}

inline void heap_free(void* mem, const size_t usable) noexcept
{
  sub(g_allocated_size, usable);
  std::free(mem);
}

// ---- Regular allocator operations, reached only through a record ----------

inline void count_block(void* data, const size_t usable) noexcept
{
  auto* counter = static_cast<alloc_counter*>(data);
  add(counter->allocated_bytes, usable);
  add(counter->allocation_count, 1);
}

inline void uncount_block(void* data, const size_t usable) noexcept
{
  auto* counter = static_cast<alloc_counter*>(data);
  sub(counter->allocated_bytes, usable);
  sub(counter->allocation_count, 1);
}

void* default_alloc(void* data, const size_t size, const char*, const unsigned int) noexcept
{
  if(!size) return nullptr;
  size_t usable;
  void* mem = heap_alloc(size, usable);
  if(mem) count_block(data, usable);
  return mem;
}

void* default_calloc(void* data, const size_t count, const size_t size, const char*,
                     const unsigned int) noexcept
{
  size_t bytes;
  if(!checked_product(count, size, bytes) || !bytes) return nullptr;
  size_t usable;
  void* mem = heap_alloc(bytes, usable);
  if(!mem) return nullptr;
  count_block(data, usable);
  std::memset(mem, 0, bytes);
  return mem;
}

void* default_alloc_aligned(void* data, const size_t size, const size_t alignment, const char*,
                            const unsigned int) noexcept
{
  size_t usable;
  void* mem = heap_alloc_aligned(size, alignment, usable);
  if(mem) count_block(data, usable);
  return mem;
}

void default_free(void* data, void* mem) noexcept
{
  if(!mem) return;
  const size_t usable = usable_size(mem);
  uncount_block(data, usable);
  heap_free(mem, usable);
}

void* default_realloc(void* data, void* mem, const size_t size, const char* file,
                      const unsigned int line) noexcept
{
  if(!mem) return default_alloc(data, size, file, line);
  if(!size) {
    default_free(data, mem);
    return nullptr;
  }
  auto* counter = static_cast<alloc_counter*>(data);
  const size_t old_usable = usable_size(mem);
  sub(counter->allocated_bytes, old_usable);
  size_t usable;
  void* new_mem = heap_realloc(mem, old_usable, size, usable);
  // On failure usable is the old block's size: it is still the caller's.
  add(counter->allocated_bytes, usable);
  return new_mem;
}

size_t default_mem_size(void*, void* mem) noexcept
{
  return usable_size(mem);
}

size_t default_allocated_size(const void* data) noexcept
{
  return load(static_cast<const alloc_counter*>(data)->allocated_bytes);
}

size_t default_dump(const void* data, char* buffer, const size_t len) noexcept
{
  const auto* counter = static_cast<const alloc_counter*>(data);
  return dump_text(buffer, len, "%lu bytes allocated in %lu allocations.",
                   static_cast<unsigned long>(load(counter->allocated_bytes)),
                   static_cast<unsigned long>(load(counter->allocation_count)));
}

constexpr mem_allocator regular_allocator_operations(alloc_counter* counter) noexcept
{
  return {default_alloc,          default_calloc, default_realloc, default_alloc_aligned,
          default_free,           default_mem_size, default_allocated_size, default_dump,
          counter};
}

} // namespace

extern "C" {

VESK_API constinit mem_allocator mem_default_allocator =
  regular_allocator_operations(&default_alloc_counter);

VESK_API size_t mem_size(void* mem) noexcept
{
  return usable_size(mem);
}

VESK_API void* mem_alloc(size_t size) noexcept
{
  size_t usable;
  return size ? heap_alloc(size, usable) : nullptr;
}

VESK_API void* mem_calloc(size_t count, size_t size) noexcept
{
  size_t bytes;
  // A product of 0 gives null through mem_alloc.
  if(!checked_product(count, size, bytes)) return nullptr;
  void* mem = mem_alloc(bytes);
  if(mem) std::memset(mem, 0, bytes);
  return mem;
}

VESK_API void* mem_alloc_aligned(const size_t size, const size_t alignment) noexcept
{
  size_t usable;
  return heap_alloc_aligned(size, alignment, usable);
}

VESK_API void mem_rm(void* mem) noexcept
{
  if(mem) heap_free(mem, usable_size(mem));
}

VESK_API void* mem_realloc(void* mem, const size_t size) noexcept
{
  if(!mem) return mem_alloc(size);
  if(!size) {
    mem_rm(mem);
    return nullptr;
  }
  size_t usable;
  return heap_realloc(mem, usable_size(mem), size, usable);
}

VESK_API size_t mem_allocated_size(void) noexcept
{
  return load(g_allocated_size);
}

VESK_API res_T mem_init_regular_allocator(mem_allocator* allocator) noexcept
{
  if(!allocator) return RES_NULL_ARG;
  *allocator = mem_allocator{};
  auto* counter = static_cast<alloc_counter*>(mem_calloc(1, sizeof(alloc_counter)));
  if(!counter) {
    mem_shutdown_regular_allocator(allocator);
    return RES_NO_MEMORY;
  }
  *allocator = regular_allocator_operations(counter);
  return RES_OK;
}

VESK_API void mem_shutdown_regular_allocator(mem_allocator* allocator) noexcept
{
  // Ignores null, as the proxy and LIFO shutdowns do.
  if(!allocator) return;
  if(allocator->data) mem_rm(allocator->data);
  *allocator = mem_allocator{};
}

} // extern "C"
