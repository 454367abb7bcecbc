// Mutexes: a counted block holding a default (non-recursive) pthread mutex,
// whose address is the handle (vesk_internal.h converts between the two).
#include "vesk_internal.h"

#include <vesk/mem_allocator.h>
#include <vesk/mutex.h>

#include <pthread.h>

using namespace vesk::internal;

extern "C" {

VESK_API mutex* mutex_create(void) noexcept
{
  auto* block = static_cast<pthread_mutex_t*>(mem_alloc(sizeof(pthread_mutex_t)));
  if(!block) return nullptr;
  if(pthread_mutex_init(block, nullptr) != 0) {
    mem_rm(block);
    return nullptr;
  }
  return mutex_handle(block);
}

VESK_API void mutex_lock(mutex* handle) noexcept
{
  pthread_mutex_lock(platform_mutex(handle));
}

VESK_API void mutex_unlock(mutex* handle) noexcept
{
  pthread_mutex_unlock(platform_mutex(handle));
}

VESK_API void mutex_destroy(mutex* handle) noexcept
{
  pthread_mutex_t* platform = platform_mutex(handle);
  pthread_mutex_destroy(platform);
  mem_rm(platform);
}

} // extern "C"
