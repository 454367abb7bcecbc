# Finds gmsh's C interface (gmshc.h) and its shared library, and defines the
# imported target gmsh::gmsh. Used by the source tree and by the installed
# brix package alike. Sets gmsh_FOUND, gmsh_VERSION and the cache variables
# GMSH_INCLUDE_DIR and GMSH_LIBRARY.
find_path(GMSH_INCLUDE_DIR gmshc.h)
find_library(GMSH_LIBRARY NAMES gmsh)
mark_as_advanced(GMSH_INCLUDE_DIR GMSH_LIBRARY)

if(GMSH_INCLUDE_DIR AND EXISTS "${GMSH_INCLUDE_DIR}/gmshc.h")
  file(STRINGS "${GMSH_INCLUDE_DIR}/gmshc.h" _gmsh_version REGEX "^#define GMSH_API_VERSION \"")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" gmsh_VERSION "${_gmsh_version}")
  unset(_gmsh_version)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(gmsh
  REQUIRED_VARS GMSH_LIBRARY GMSH_INCLUDE_DIR
  VERSION_VAR gmsh_VERSION)

# GLOBAL: a project that adds brix with add_subdirectory links gmsh::gmsh
# from its own folders too.
if(gmsh_FOUND AND NOT TARGET gmsh::gmsh)
  add_library(gmsh::gmsh SHARED IMPORTED GLOBAL)
  set_target_properties(gmsh::gmsh PROPERTIES
    IMPORTED_LOCATION "${GMSH_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${GMSH_INCLUDE_DIR}")
endif()
