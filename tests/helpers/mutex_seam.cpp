// The seam on mutex_create; see link_seams.h.
#include "link_seams.h"

#include <vesk/mutex.h>

#include <dlfcn.h>

link_seam mutex_seam;

// Exported from the program (the declaration carries default visibility), so
// the dynamic linker binds libvesk's calls here first.
extern "C" mutex* mutex_create(void) noexcept
{
  using create_fn = mutex* (*)();
  static const auto real = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "mutex_create"));
  return mutex_seam.pass() ? real() : nullptr;
}
