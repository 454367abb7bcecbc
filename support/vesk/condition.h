/* Condition variables over POSIX threads.
 *
 * A condition lets threads sleep until another thread tells them that
 * something they wait for may have changed. It is used with a mutex of
 * vesk/mutex.h: the waiter holds the mutex, cond_wait releases it while
 * sleeping and takes it again before returning. Waits may end without a
 * signal, so a waiter checks its predicate in a loop.
 *
 * Every operation may be called from any thread, and cond_wait, cond_signal
 * and cond_broadcast concurrently on one condition. */
#ifndef VESK_CONDITION_H
#define VESK_CONDITION_H

#include <vesk/vesk.h>
#include <vesk/mutex.h>

VESK_BEGIN_DECLS

/* Opaque: the platform condition variable. */
struct cond;

/* A new condition, or NULL when its memory cannot be obtained. Its memory is
 * counted by mem_allocated_size. Release with cond_destroy. */
VESK_API struct cond* cond_create(void) VESK_NOEXCEPT;

/* Releases a condition made by cond_create (not NULL). No thread may be
 * waiting on it, and the handle is not used afterwards. */
VESK_API void cond_destroy(struct cond* cond) VESK_NOEXCEPT;

/* Releases mutex, which the calling thread holds, and sleeps until the
 * condition is signalled (or a spurious wake-up); returns holding mutex. */
VESK_API void cond_wait(struct cond* cond, struct mutex* mutex) VESK_NOEXCEPT;

/* Wakes at most one thread waiting on the condition; none waiting: no effect. */
VESK_API void cond_signal(struct cond* cond) VESK_NOEXCEPT;

/* Wakes every thread waiting on the condition; none waiting: no effect. */
VESK_API void cond_broadcast(struct cond* cond) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* VESK_CONDITION_H */
