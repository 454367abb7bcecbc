# What `cmake --install` puts under the prefix, by component: vesk and brix
# (each its shared library), dev (headers, unversioned .so links, the CMake
# package brixConfig.cmake with the targets brix::brix and brix::vesk, the
# pkg-config files brix.pc and vesk.pc). brix_test (component programs)
# installs itself from geometry/.
include(CMakePackageConfigHelpers)

foreach(library vesk brix)
  install(TARGETS ${library} EXPORT brixTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${library} NAMELINK_COMPONENT dev
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(BRIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/brix)

install(EXPORT brixTargets
  NAMESPACE brix::
  DESTINATION ${BRIX_CMAKE_DIR}
  COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/brixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/brixConfig.cmake
  INSTALL_DESTINATION ${BRIX_CMAKE_DIR})
# The same rule as the shared libraries' SONAME: a release is compatible with
# every earlier one of its major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/brixConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/brixConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/brixConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/Findgmsh.cmake
  DESTINATION ${BRIX_CMAKE_DIR}
  COMPONENT dev)

# The prefix in a .pc file must be the one the files are installed under,
# which `cmake --install --prefix` may change after configuration: the files
# are configured in two steps, everything but the prefix now and the prefix
# at install time.
set(BRIX_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(BRIX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(BRIX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
foreach(pc vesk brix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc.in\"
                               \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc\" @ONLY)"
    COMPONENT dev)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endforeach()
