/* LIFO allocators: a bounded stack allocator behind the allocator record of
 * vesk/mem_allocator.h.
 *
 * At set-up the allocator takes one buffer of a fixed capacity from a parent
 * allocator and never asks for more. Blocks are carved one after the other
 * from the top of the buffer, and freeing the topmost block moves the top back
 * down. A block freed while blocks above it are still in use is only marked
 * free; its space comes back once every block above it is freed, when all the
 * freed blocks just below the top are popped together.
 *
 * Each block costs its size rounded up to a multiple of 8, plus 16 bytes (a
 * header below it and a footer above it), plus for alignments above 8 a gap of
 * up to alignment - 8 bytes. The operations of a live record:
 * - alloc, calloc: a block aligned to 8, or NULL when the buffer has no room
 *   (or count * size overflows size_t). A size of 0 gives a block of 0 bytes.
 * - alloc_aligned: a block whose address is a multiple of alignment (a power
 *   of two from 1 to 32768; below 8 counts as 8), or NULL.
 * - realloc: NULL mem allocates; size 0 frees mem and returns NULL. Otherwise
 *   a new block aligned to 8 is carved above everything, the bytes both sizes
 *   share are copied and mem is freed, so resizing needs room for both blocks
 *   at once. No room: NULL, and mem stays valid and unchanged.
 * - rm: frees a block; NULL is ignored.
 * - mem_size: the block's rounded size (0 for NULL).
 * - allocated_size: every byte reserved in the buffer: blocks, their headers,
 *   footers, gaps and rounding, and blocks freed but not yet popped.
 * - dump: "<allocated_size> bytes allocated." cut to len - 1 characters plus a
 *   NUL; returns the length of the whole text.
 * The file and line arguments are ignored.
 *
 * All operations of one allocator may be called from several threads at once:
 * one mutex per allocator serialises them. Set-up and shutdown must not
 * overlap any other use of the record. */
#ifndef VESK_MEM_LIFO_ALLOCATOR_H
#define VESK_MEM_LIFO_ALLOCATOR_H

#include <vesk/vesk.h>
#include <vesk/mem_allocator.h>

VESK_BEGIN_DECLS

/* Sets up *allocator as a LIFO allocator over a buffer of capacity bytes
 * obtained from parent, which must stay valid until shutdown. Returns 0;
 * 1 when allocator or parent is NULL (a non-NULL allocator is then shut down,
 * so it must be empty or a live LIFO allocator); 2 when parent cannot supply
 * the state or the buffer (a capacity of 0 included, if parent refuses it) or
 * no mutex can be created: everything obtained is given back and every field
 * of *allocator is NULL. A live record must be shut down before it is set up
 * again. */
VESK_API res_T mem_init_lifo_allocator(struct mem_allocator* allocator,
                                       struct mem_allocator* parent,
                                       size_t capacity) VESK_NOEXCEPT;

/* Gives the buffer, the mutex and the state back and sets every field of
 * *allocator to NULL (a NULL allocator is ignored). Blocks still allocated
 * become invalid. */
VESK_API void mem_shutdown_lifo_allocator(struct mem_allocator* allocator) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_MEM_LIFO_ALLOCATOR_H */
