// See mutex_seam.h.
#include "mutex_seam.h"

#include <vesk/mutex.h>

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<mutex_seam::gate_fn> g_gate{nullptr};
std::atomic<int> g_calls{0};

} // namespace

void mutex_seam::set_gate(gate_fn gate)
{
  g_gate.store(gate);
}

int mutex_seam::calls()
{
  return g_calls.load();
}

// Exported from the program (the declaration carries default visibility), so
// the dynamic linker binds libvesk's calls here first.
extern "C" mutex* mutex_create(void) noexcept
{
  using create_fn = mutex* (*)();
  static const auto real = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "mutex_create"));
  g_calls.fetch_add(1);
  const mutex_seam::gate_fn gate = g_gate.load();
  if(gate && !gate()) return nullptr;
  return real();
}
