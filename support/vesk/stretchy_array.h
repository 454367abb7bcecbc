/* Stretchy arrays: growable arrays held through a typed pointer to item 0.
 *
 *   int* a = NULL;            // a NULL pointer is an empty array
 *   sa_push(a, 7);            // a may move: it must be an lvalue
 *   for(size_t i = 0; i < sa_size(a); ++i) use(a[i]);
 *   sa_release(a);            // give the block back; do not use a afterwards
 *
 * One heap block per array, from the counted process-wide memory functions:
 * a capacity word, a size word (both size_t), then the items. The array can
 * therefore be handed to any interface taking a pointer and a length.
 * Growth at least doubles the capacity (never below 32 items) and the last
 * slot of a block is never filled. Exhausted memory is fatal: it writes
 * "Unsufficient memory\n" and stops the process. No locks: an array is used
 * by one thread at a time. */
#ifndef VESK_STRETCHY_ARRAY_H
#define VESK_STRETCHY_ARRAY_H

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <vesk/mem_allocator.h>

#ifdef __cplusplus
#include <type_traits>
/* The cast that stores sa_grow_func__'s result back into the caller's
 * pointer; decltype of an lvalue such as *handle is a reference, strip it. */
#define SA_PTR_CAST__(A) (std::remove_reference_t<decltype(A)>)
#else
#define SA_PTR_CAST__(A)
#endif

/* The two header words in front of item 0: [0] capacity, [1] size. */
#define SA_HEADER__(A) ((size_t*)(void*)(A) - 2)

/* Number of items of the array A (size_t); 0 for NULL. */
#define sa_size(A) ((A) ? SA_HEADER__(A)[1] : (size_t)0)

/* Number of items A has room for (size_t); 0 for NULL. */
#define sa_capacity(A) ((A) ? SA_HEADER__(A)[0] : (size_t)0)

/* Appends Value to the array variable A, replacing A when the array grows. */
#define sa_push(A, Value)                                                    \
  ((void)((!(A) || sa_size(A) + 1 >= sa_capacity(A))                        \
            ? ((A) = SA_PTR_CAST__(A) sa_grow_func__((A), 1, sizeof(*(A))), 0) \
            : 0),                                                            \
   (A)[SA_HEADER__(A)[1]++] = (Value))

/* Empties A in place: size 0, same block and capacity. NULL stays NULL. */
#define sa_clear(A) ((A) ? (void)(SA_HEADER__(A)[1] = 0) : (void)0)

/* Gives the block of A back to mem_rm; NULL is ignored. A is not reset. */
#define sa_release(A) ((A) ? mem_rm(SA_HEADER__(A)) : (void)0)

/* Makes room for increment more items of itemsize bytes (nonzero) in array
 * (item 0 of an array, or NULL) and returns item 0 of the grown array, which
 * may have moved. Never returns NULL. The macros above call it.
 *
 * The new capacity is the larger of twice the old one and the size plus
 * increment, never below 32. A new array is aligned to 16 bytes, so that
 * with the 16-byte header item 0 is on a 16-byte boundary too; a grown one
 * is moved by mem_realloc, which may extend the block in place and carries
 * the header words and items over.
 *
 * Stops the process with an assertion for itemsize 0 and, after writing
 * "Unsufficient memory\n", when memory is exhausted. */
static inline void*
sa_grow_func__(void* array, const size_t increment, const size_t itemsize)
{
  const size_t header = 2 * sizeof(size_t);
  const size_t dbl_capacity = array ? 2 * SA_HEADER__(array)[0] : 0;
  size_t min_needed_capacity = (array ? SA_HEADER__(array)[1] : 0) + increment;
  size_t new_capacity;
  size_t sizeof_array = 0;
  size_t* new_array = NULL;
  int overflow;

  if(min_needed_capacity < 32) min_needed_capacity = 32;
  new_capacity = min_needed_capacity >= dbl_capacity ? min_needed_capacity : dbl_capacity;
  /* A request that does not fit in size_t is exhausted memory too. */
  overflow = new_capacity > ((size_t)-1 - header) / (itemsize ? itemsize : 1);
  if(!overflow) sizeof_array = itemsize * new_capacity + header;

  assert(itemsize);
  if(!overflow) {
    new_array = (size_t*)(array ? mem_realloc(SA_HEADER__(array), sizeof_array)
                                : mem_alloc_aligned(sizeof_array, 16));
  }
  if(!new_array) {
    fputs("Unsufficient memory\n", stderr);
    fflush(stderr);
    /* Stop here also when assertions are compiled out. */
    assert(0); abort();
  }
  if(!array) new_array[1] = 0;
  new_array[0] = new_capacity;
  return new_array + 2;
}

#endif /* VESK_STRETCHY_ARRAY_H */
