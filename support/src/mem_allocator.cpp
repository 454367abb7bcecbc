// Process-wide counted memory and the regular allocator.
//
// Every amount counted is the usable size the heap reports for a block
// (malloc_usable_size), so the totals say what the heap really gave. The
// counters change by sequentially consistent atomic add and subtract and are
// read with plain loads: readers get snapshots, writers never take a lock.
#include <vesk/mem_allocator.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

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

// count * size, or 0 when the product does not fit in size_t; 0 is refused
// by every caller, so an overflowing request fails instead of yielding a
// block smaller than asked.
inline size_t checked_product(const size_t count, const size_t size) noexcept
{
  size_t product = 0;
  return __builtin_mul_overflow(count, size, &product) ? 0 : product;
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
  if(!size || !std::has_single_bit(alignment) || alignment - 1 > 32767) return nullptr;
  void* mem = nullptr;
  // The pointer alone tells success: it stays null on failure.
  (void)posix_memalign(&mem, alignment < 8 ? 8 : alignment, size);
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
  const size_t bytes = checked_product(count, size);
  if(!bytes) return nullptr;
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
  const int n = std::snprintf(buffer, len, "%lu bytes allocated in %lu allocations.",
                              static_cast<unsigned long>(load(counter->allocated_bytes)),
                              static_cast<unsigned long>(load(counter->allocation_count)));
  const size_t written = n < 0 ? 0 : static_cast<size_t>(n);
  if(len && written >= len - 1) buffer[len - 1] = '\0';
  return written;
}

constexpr mem_allocator regular_allocator_operations(void* data) noexcept
{
  return {default_alloc,          default_calloc, default_realloc, default_alloc_aligned,
          default_free,           default_mem_size, default_allocated_size, default_dump,
          data};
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
  const size_t bytes = checked_product(count, size);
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
  if(!allocator) return 1;
  *allocator = mem_allocator{};
  void* counter = mem_calloc(1, sizeof(alloc_counter));
  if(!counter) {
    mem_shutdown_regular_allocator(allocator);
    return 2;
  }
  *allocator = regular_allocator_operations(counter);
  return 0;
}

VESK_API void mem_shutdown_regular_allocator(mem_allocator* allocator) noexcept
{
  // Ignores null, as the proxy and LIFO shutdowns do.
  if(!allocator) return;
  if(allocator->data) mem_rm(allocator->data);
  *allocator = mem_allocator{};
}

} // extern "C"
