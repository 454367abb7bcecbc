// Mutexes: a counted block holding a default (non-recursive) pthread mutex,
// whose address is the handle.
#include <vesk/mem_allocator.h>
#include <vesk/mutex.h>

#include <pthread.h>

namespace {

pthread_mutex_t* platform(mutex* handle) noexcept
{
  return reinterpret_cast<pthread_mutex_t*>(handle);
}

} // namespace

extern "C" {

VESK_API mutex* mutex_create(void) noexcept
{
  auto* block = static_cast<pthread_mutex_t*>(mem_alloc(sizeof(pthread_mutex_t)));
  if(!block) return nullptr;
  if(pthread_mutex_init(block, nullptr) != 0) {
    mem_rm(block);
    return nullptr;
  }
  return reinterpret_cast<mutex*>(block);
}

VESK_API void mutex_lock(mutex* handle) noexcept
{
  pthread_mutex_lock(platform(handle));
}

VESK_API void mutex_unlock(mutex* handle) noexcept
{
  pthread_mutex_unlock(platform(handle));
}

VESK_API void mutex_destroy(mutex* handle) noexcept
{
  pthread_mutex_destroy(platform(handle));
  mem_rm(handle);
}

} // extern "C"
