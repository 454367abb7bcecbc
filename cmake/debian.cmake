# Debian packages, made by `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (so that the libraries go to the multiarch
# directory): libvesk0 holds libvesk.so.0 and libbrix0 libbrix.so.0 (one
# shared library per package, named after its SONAME); libbrix-dev the headers
# of both, the unversioned .so links, the CMake package and the pkg-config
# files. brix_test (component programs) is not packaged.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brix)
set(CPACK_PACKAGE_VENDOR "brix and vesk developers")
set(CPACK_PACKAGE_CONTACT "brix and vesk developers <maintainers@users.noreply.c-seed-4eb8b53c.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vesk brix dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# A library's shlibs file promises what the CMake package and the SONAME do:
# a program built against 0.1.0 runs with any later 0.x release.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps names the packages of what the libraries link (gmsh, libstdc++, libc).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_VESK_PACKAGE_NAME libvesk0)
set(CPACK_DEBIAN_VESK_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_VESK_DESCRIPTION "support library of brix: memory, containers, strings, time, threads
libvesk.so.0: counted memory, allocators, stretchy arrays, strings, clock
time, condition variables and a mutex, behind a flat C interface.")

set(CPACK_DEBIAN_BRIX_PACKAGE_NAME libbrix0)
set(CPACK_DEBIAN_BRIX_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_BRIX_DESCRIPTION "solid modelling over gmsh behind a flat C interface
libbrix.so.0: boxes, cylinders and spheres, booleans, transforms, conformal
meshing and STL files, over gmsh's OCC kernel.")
# libvesk0 is built here, not installed: dpkg-shlibdeps finds libvesk.so.0 in
# its package's staging folder (beside this one), and the dependency on it is
# written here, with the same policy as the shlibs files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../vesk/usr/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_BRIX_PACKAGE_DEPENDS "libvesk0 (>= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbrix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of libbrix0 and libvesk0
Headers, unversioned shared-library links, the CMake package
(find_package(brix)) and the pkg-config files brix and vesk.")
# The headers match one release of the libraries exactly. Linking libbrix.so
# needs gmsh's .so link, which the CMake package and brix.pc name.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libbrix0 (= ${PROJECT_VERSION}), libvesk0 (= ${PROJECT_VERSION}), libgmsh-dev")

# The libraries' packages tell ldconfig through dpkg's trigger. (CPack also
# writes postinst and postrm scripts that call ldconfig, and has no switch to
# leave them out: lintian warns maintscript-calls-ldconfig, which is harmless.)
set(CPACK_DEBIAN_VESK_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_BRIX_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# Control files get Debian's modes (0644), whatever the checkout's umask gave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every package carries the copyright file and the changelog (of a native
# package: changelog.gz) that Debian asks for. The changelog's latest entry
# must be this release.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog line LIMIT_COUNT 1)
if(NOT line MATCHES "^brix \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the latest entry is not ${PROJECT_VERSION} (\"${line}\")")
endif()
set(BRIX_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian)
# -n: no time stamp in the file, so that every build makes the same packages.
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  OUTPUT_FILE ${BRIX_CHANGELOG_GZ} COMMAND_ERROR_IS_FATAL ANY)
foreach(entry vesk:libvesk0 brix:libbrix0 dev:libbrix-dev)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  # Not installed by a plain `cmake --install`: only into the packages.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${BRIX_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
