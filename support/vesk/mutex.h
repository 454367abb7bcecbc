/* Plain, non-recursive mutexes over POSIX threads.
 *
 * A handle is the address of the platform mutex itself, so a condition
 * variable can wait with it unchanged (cond_wait). Every operation may be
 * called from any thread; a thread must not lock a mutex it already holds. */
#ifndef VESK_MUTEX_H
#define VESK_MUTEX_H

#include <vesk/vesk.h>

VESK_BEGIN_DECLS

/* Opaque: the platform mutex. */
struct mutex;

/* A new unlocked mutex, or NULL when its memory or the platform mutex cannot
 * be obtained. Release with mutex_destroy. */
VESK_API struct mutex* mutex_create(void) VESK_NOEXCEPT;

/* Blocks until the calling thread holds the mutex. */
VESK_API void mutex_lock(struct mutex* mutex) VESK_NOEXCEPT;

/* Releases the mutex that the calling thread holds. */
VESK_API void mutex_unlock(struct mutex* mutex) VESK_NOEXCEPT;

/* Gives back everything mutex_create obtained. The mutex must not be held,
 * and the handle is not used afterwards. */
VESK_API void mutex_destroy(struct mutex* mutex) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_MUTEX_H */
