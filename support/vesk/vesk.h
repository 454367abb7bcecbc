/* vesk: the support library beneath brix.
 *
 * This umbrella header holds what every vesk module shares: the result type
 * and the macros that give the public interface C linkage and make it the
 * only part of libvesk.so that is exported. */
#ifndef VESK_VESK_H
#define VESK_VESK_H

#include <stddef.h>

/* The version of libvesk these headers belong to (the build checks that they
 * match the project's version). */
#define VESK_VERSION_MAJOR 0
#define VESK_VERSION_MINOR 1
#define VESK_VERSION_PATCH 0

/* Marks a declaration as part of a shared library's exported interface;
 * everything else is built with hidden visibility. */
#define VESK_API __attribute__((visibility("default")))

/* No exception crosses the C interface. */
#ifdef __cplusplus
#define VESK_BEGIN_DECLS extern "C" {
#define VESK_END_DECLS }
#define VESK_NOEXCEPT noexcept
#else
#define VESK_BEGIN_DECLS
#define VESK_END_DECLS
#define VESK_NOEXCEPT
#endif

/* Result of every fallible operation: 0 is success. In the allocator
 * set-up functions, 1 means a null record or parent allocator and 2 means
 * memory or a mutex could not be obtained. */
typedef int res_T;

#endif /* VESK_VESK_H */
