/* Counted memory and the allocator record.
 *
 * Process-wide functions: every block made by mem_alloc, mem_calloc,
 * mem_realloc and mem_alloc_aligned is counted, by its usable size, in one
 * process-wide total (mem_allocated_size). A block goes back through
 * mem_realloc or mem_rm, never through free().
 *
 * struct mem_allocator: eight operations and the allocator's own data. Code
 * handed a record allocates and releases through it without knowing the
 * allocator behind it. A block made through a record is resized and released
 * through the same record.
 *
 * Everything here may be called from several threads at once; counters
 * change by atomic add and subtract and are read as snapshots. Setting up
 * and tearing down a record is not synchronised with its use. */
#ifndef VESK_MEM_ALLOCATOR_H
#define VESK_MEM_ALLOCATOR_H

#include <vesk/vesk.h>

VESK_BEGIN_DECLS

/* Every operation receives the record's data first. The operations that make
 * blocks also receive the call site: a file name that must outlive the block
 * (in practice __FILE__) and a line number. The comments below say what each
 * slot means for the regular allocator and where the proxy
 * (vesk/mem_proxy_allocator.h) and LIFO (vesk/mem_lifo_allocator.h)
 * allocators differ; their headers give the whole of it. */
struct mem_allocator {
  /* New block of size bytes, or NULL. Regular: NULL for size 0; proxy and
   * LIFO: a distinct block with room for no bytes. */
  void* (*alloc)(void* data, const size_t size, const char* file, const unsigned int line);
  /* New zero-filled block of count * size bytes, or NULL (also for a product of 0 or one that overflows). */
  void* (*calloc)(void* data, const size_t count, const size_t size, const char* file,
                  const unsigned int line);
  /* Resizes mem to size bytes. A NULL mem allocates; size 0 releases mem and returns NULL.
   * On failure returns NULL and mem stays valid and owned by the caller. */
  void* (*realloc)(void* data, void* mem, const size_t size, const char* file, const unsigned int line);
  /* New block whose address is a multiple of alignment (a power of two, at most 32768), or NULL. */
  void* (*alloc_aligned)(void* data, const size_t size, const size_t alignment, const char* file,
                         const unsigned int line);
  /* Releases mem; NULL is ignored. */
  void (*rm)(void* data, void* mem);
  /* Size of mem in bytes (0 for NULL). Regular: its usable size; proxy: the
   * usable size of its header, gap and block together, more than the caller
   * may use; LIFO: the size asked for rounded up to a multiple of 8. */
  size_t (*mem_size)(void* data, void* mem);
  /* Bytes currently held through this record. Regular: the usable sizes of
   * its live blocks; proxy: the sum of mem_size over its live blocks; LIFO:
   * every byte reserved in its buffer, headers, gaps and popped-later blocks
   * included. */
  size_t (*allocated_size)(const void* data);
  /* Writes a summary into buffer; len 0 writes nothing. Regular and LIFO:
   * one line, cut to len - 1 characters plus a NUL, returning the length of
   * the whole text. Proxy: one line per live block, cut to len - 2
   * characters plus a NUL, returning the length of the entries formatted. */
  size_t (*dump)(const void* data, char* buffer, const size_t len);
  /* The allocator's own state. */
  void* data;
};

/* Call an operation of a record with the call site filled in. */
#define MEM_ALLOC(Allocator, Size) \
  ((Allocator)->alloc((Allocator)->data, (Size), __FILE__, __LINE__))
#define MEM_CALLOC(Allocator, Count, Size) \
  ((Allocator)->calloc((Allocator)->data, (Count), (Size), __FILE__, __LINE__))
#define MEM_REALLOC(Allocator, Mem, Size) \
  ((Allocator)->realloc((Allocator)->data, (Mem), (Size), __FILE__, __LINE__))
#define MEM_ALLOC_ALIGNED(Allocator, Size, Alignment) \
  ((Allocator)->alloc_aligned((Allocator)->data, (Size), (Alignment), __FILE__, __LINE__))
#define MEM_RM(Allocator, Mem) ((Allocator)->rm((Allocator)->data, (Mem)))
#define MEM_SIZE(Allocator, Mem) ((Allocator)->mem_size((Allocator)->data, (Mem)))
#define MEM_ALLOCATED_SIZE(Allocator) ((Allocator)->allocated_size((Allocator)->data))
#define MEM_DUMP(Allocator, Buffer, Len) ((Allocator)->dump((Allocator)->data, (Buffer), (Len)))

/* A regular allocator, valid from program load to exit, needing no set-up.
 * Use its address wherever a record is expected and no other was given. */
VESK_API extern struct mem_allocator mem_default_allocator;

/* ---- Process-wide counted memory ---------------------------------------- */

/* New block of size bytes, or NULL (also for size 0). Release with mem_rm. */
VESK_API void* mem_alloc(size_t size) VESK_NOEXCEPT;
/* New zero-filled block of count * size bytes, or NULL (also for a product of 0 or one that overflows). */
VESK_API void* mem_calloc(size_t count, size_t size) VESK_NOEXCEPT;
/* Resizes mem: a NULL mem allocates, size 0 releases mem and returns NULL. On failure
 * returns NULL and mem stays valid. The result has only malloc's alignment. */
VESK_API void* mem_realloc(void* mem, const size_t size) VESK_NOEXCEPT;
/* New block aligned to alignment (a power of two from 1 to 32768; at least 8 is given), or NULL. */
VESK_API void* mem_alloc_aligned(const size_t size, const size_t alignment) VESK_NOEXCEPT;
/* Releases a block of the functions above; NULL is ignored. */
VESK_API void mem_rm(void* mem) VESK_NOEXCEPT;
/* Usable size of a block in bytes, at least what was asked; 0 for NULL. */
VESK_API size_t mem_size(void* mem) VESK_NOEXCEPT;
/* Bytes held by the process through the functions above (usable sizes). */
VESK_API size_t mem_allocated_size(void) VESK_NOEXCEPT;

/* ---- Regular allocators -------------------------------------------------- */

/* Sets up *allocator as a counting allocator over the process-wide functions.
 * Returns 0, 1 for a NULL allocator, or 2 when its counter cannot be
 * allocated (the record is then left with every field NULL). */
VESK_API res_T mem_init_regular_allocator(struct mem_allocator* allocator) VESK_NOEXCEPT;
/* Releases the allocator's counter and sets every field to NULL; a NULL
 * allocator is ignored. Blocks still held through it stay valid and can then
 * only be released with mem_rm. */
VESK_API void mem_shutdown_regular_allocator(struct mem_allocator* allocator) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_MEM_ALLOCATOR_H */
