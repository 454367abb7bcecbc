// What differs between the gmsh versions brix builds with, in one place.
// Not installed: brix's own sources, its tests and benchmarks include it.
#ifndef BRIX_GMSH_COMPAT_H
#define BRIX_GMSH_COMPAT_H

extern "C" {
#include <gmshc.h>
}

namespace gmsh_compat {

// gmsh 4.9 added the "run" argument to gmshInitialize.
constexpr bool since_4_9 =
  GMSH_API_VERSION_MAJOR > 4 || (GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR >= 9);

// Opens gmsh with no command-line arguments, reading its option files, not
// running it as an application.
inline void initialize(int* ierr) noexcept
{
#if GMSH_API_VERSION_MAJOR > 4 || (GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR >= 9)
  gmshInitialize(0, nullptr, 1, 0, ierr);
#else
  gmshInitialize(0, nullptr, 1, ierr);
#endif
}

} // namespace gmsh_compat

#endif
