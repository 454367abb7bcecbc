/* Proxy allocators: an allocator record that wraps another record and keeps
 * track of every block live through it, with the size asked for and the call
 * site (file and line) that made it, so that blocks never released can be
 * found.
 *
 * All memory comes from the wrapped allocator. Every block is preceded by a
 * 40-byte header (more for alignments above 8: the gap before the block is
 * the smallest multiple of the alignment not below 40), obtained from the
 * wrapped allocator's alloc_aligned together with the block. The wrapped
 * allocator therefore always sees the proxy's own call sites,
 * "src/mem_proxy_allocator" line 70 for blocks and line 276 for the proxy's
 * state, never the caller's.
 *
 * The operations of a live proxy record:
 * - alloc, calloc, alloc_aligned: a tracked block, or NULL. A size of 0 gives
 *   a distinct tracked block with room for no bytes. Alignments are the
 *   powers of two from 1 to 32768; every block is aligned to at least 8.
 *   Sizes that overflow size_t once the header is added give NULL.
 * - realloc: NULL mem allocates (aligned to 8); size 0 releases mem and
 *   returns NULL; the size mem already has returns mem unchanged; any other
 *   size makes a new block with mem's alignment and the new call site, copies
 *   the bytes both sizes share and releases mem. When the new block cannot be
 *   made, NULL is returned and mem stays valid and tracked.
 * - rm: releases a block; NULL is ignored.
 * - mem_size: the wrapped allocator's usable size of the header, gap and
 *   block together (more than the caller may use).
 * - allocated_size: the sum of mem_size over the live blocks (0 when none);
 *   the proxy's own state is not included.
 * - dump: one line per live block, newest first,
 *   "<mem_size> bytes allocated at <file>:<line>." with "none" for a NULL
 *   file; lines are separated by "\n" and the text has no final newline.
 *   The text is cut to at most len - 2 characters plus a NUL, and no entry
 *   after the first that does not fit is formatted. Returns the length of the
 *   entries formatted, the cut one included in full. With no live block, or
 *   a NULL buffer, nothing is written and 0 is returned.
 *
 * Threads: a proxy may be used from several threads at once when its wrapped
 * allocator may (the default and regular allocators may); one mutex guards
 * the list of live blocks. Setting up and tearing down a record is not
 * synchronised with its use. */
#ifndef VESK_MEM_PROXY_ALLOCATOR_H
#define VESK_MEM_PROXY_ALLOCATOR_H

#include <vesk/mem_allocator.h>

VESK_BEGIN_DECLS

/* Sets up *proxy as a proxy over *allocator, which must stay live as long as
 * the proxy is. Previous contents of *proxy are overwritten, not released.
 * Returns 0; 1 when proxy or allocator is NULL; 2 when the proxy's state or
 * its mutex cannot be obtained (what was obtained is given back). On 1 and 2
 * a non-NULL *proxy is left with every field NULL. */
VESK_API res_T mem_init_proxy_allocator(struct mem_allocator* proxy,
                                        struct mem_allocator* allocator) VESK_NOEXCEPT;

/* Destroys the proxy's mutex, gives its state back to the wrapped allocator
 * and sets every field of *proxy to NULL. Blocks still live are neither reported nor
 * released: they stay held in the wrapped allocator for good, so call
 * allocated_size or dump first to find them. */
VESK_API void mem_shutdown_proxy_allocator(struct mem_allocator* proxy) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_MEM_PROXY_ALLOCATOR_H */
