# Debian packages, made by `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (so that the libraries go to the multiarch
# directory): libbrix0 holds the two shared libraries, libbrix-dev the
# headers, the unversioned .so links, the CMake package and the pkg-config
# files. brix_test (component programs) is not packaged.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brix)
set(CPACK_PACKAGE_VENDOR "brix and vesk developers")
set(CPACK_PACKAGE_CONTACT "brix and vesk developers <maintainers@users.noreply.c-seed-4eb8b53c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "solid modelling over gmsh behind a flat C interface")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libbrix0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Shared libraries: libbrix.so.0, solid modelling over gmsh's OCC
kernel behind a flat C interface, and libvesk.so.0, its support library:
counted memory, allocators, stretchy arrays, strings, clock time, threads.")
# dpkg-shlibdeps names the packages of what the libraries link (gmsh, libstdc++, libc).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbrix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "Development files of libbrix0: headers, unversioned shared-library
links, the CMake package (find_package(brix)) and the pkg-config files
brix and vesk.")
# Linking libbrix.so needs gmsh's .so link, which the CMake package and brix.pc name.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libbrix0 (= ${PROJECT_VERSION}), libgmsh-dev")

include(CPack)
