// gmsh's C interface as the installed gmsh declares it or, with FAKE_GMSH_FORM
// set to 48 or 49, in the form of gmsh 4.8 or of 4.9 and later: the fake and
// brix's sources built on it then take that version's path, whatever gmsh
// is installed. The forms differ in gmshInitialize's arguments and in the
// version numbers brix chooses its paths by.
#ifndef FAKE_GMSH_FORM_GMSHC_H
#define FAKE_GMSH_FORM_GMSHC_H

// include_next is a GCC extension: keep -Wpedantic quiet about it here.
#pragma GCC system_header

#ifndef FAKE_GMSH_FORM
#include_next <gmshc.h>
#else
#define gmshInitialize gmshInitialize_as_installed
#include_next <gmshc.h>
#undef gmshInitialize
#undef GMSH_API_VERSION_MAJOR
#undef GMSH_API_VERSION_MINOR
#define GMSH_API_VERSION_MAJOR 4
#if FAKE_GMSH_FORM == 49
#define GMSH_API_VERSION_MINOR 9
GMSH_API void gmshInitialize(int argc, char** argv, const int readConfigFiles, const int run, int* ierr);
#elif FAKE_GMSH_FORM == 48
#define GMSH_API_VERSION_MINOR 8
GMSH_API void gmshInitialize(int argc, char** argv, const int readConfigFiles, int* ierr);
#else
#error "FAKE_GMSH_FORM is 48 or 49"
#endif
#endif

#endif
