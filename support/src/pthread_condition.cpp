// Condition variables: a counted block holding a pthread condition variable,
// whose address is the handle. A wait hands the platform mutex behind the
// mutex handle to pthread_cond_wait.
#include "vesk_internal.h"

#include <vesk/condition.h>
#include <vesk/mem_allocator.h>

#include <pthread.h>

using namespace vesk::internal;

namespace {

pthread_cond_t* platform(cond* handle) noexcept
{
  return reinterpret_cast<pthread_cond_t*>(handle);
}

} // namespace

extern "C" {

VESK_API cond* cond_create(void) noexcept
{
  auto* block = static_cast<pthread_cond_t*>(mem_alloc(sizeof(pthread_cond_t)));
  if(!block) return nullptr;
  // Default attributes cannot make initialisation fail on Linux.
  (void)pthread_cond_init(block, nullptr);
  return reinterpret_cast<cond*>(block);
}

VESK_API void cond_destroy(cond* handle) noexcept
{
  (void)pthread_cond_destroy(platform(handle));
  mem_rm(handle);
}

VESK_API void cond_wait(cond* handle, mutex* held) noexcept
{
  (void)pthread_cond_wait(platform(handle), platform_mutex(held));
}

VESK_API void cond_signal(cond* handle) noexcept
{
  (void)pthread_cond_signal(platform(handle));
}

VESK_API void cond_broadcast(cond* handle) noexcept
{
  (void)pthread_cond_broadcast(platform(handle));
}

} // extern "C"
