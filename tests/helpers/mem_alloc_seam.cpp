// The seam on mem_alloc; see link_seams.h.
#include "link_seams.h"

#include <vesk/mem_allocator.h>

#include <dlfcn.h>

link_seam mem_alloc_seam;

// Exported from the program (the declaration carries default visibility), so
// the dynamic linker binds libvesk's calls here first.
extern "C" void* mem_alloc(size_t size) noexcept
{
  using alloc_fn = void* (*)(size_t);
  static const auto real = reinterpret_cast<alloc_fn>(dlsym(RTLD_NEXT, "mem_alloc"));
  return mem_alloc_seam.pass(size) ? real(size) : nullptr;
}
