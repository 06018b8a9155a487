# Installation: the shared library with its SONAME links, the static
# library, the public header, the fixaac tool, a pkg-config file and a CMake
# package configuration, so a host can use either `pkg-config fixaac` or
# `find_package(fixaac)` and link the imported target fixaac::fixaac (or
# fixaac::fixaac_static). A parent project that includes fixaac with
# add_subdirectory() gets these rules only with FIXAAC_INSTALL=ON.
include(CMakePackageConfigHelpers)

set(FIXAAC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fixaac)

install(TARGETS fixaac EXPORT fixaacTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fixaac COMPONENT development)
install(TARGETS fixaac_static EXPORT fixaacTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

if(TARGET fixaac_cli)
  install(TARGETS fixaac_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

install(EXPORT fixaacTargets
  NAMESPACE fixaac::
  FILE fixaacTargets.cmake
  DESTINATION ${FIXAAC_CMAKE_DIR}
  COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fixaacConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fixaacConfig.cmake
  INSTALL_DESTINATION ${FIXAAC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fixaacConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fixaacConfig.cmake ${PROJECT_BINARY_DIR}/fixaacConfigVersion.cmake
  DESTINATION ${FIXAAC_CMAKE_DIR}
  COMPONENT development)

# The .pc file locates the prefix from its own directory, so the tree works
# wherever `cmake --install --prefix` puts it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(FIXAAC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(FIXAAC_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(FIXAAC_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH fixaac_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" fixaac_pc_up "${fixaac_pc_up}")
  set(FIXAAC_PC_PREFIX "\${pcfiledir}/${fixaac_pc_up}")
  set(FIXAAC_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(FIXAAC_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/fixaac.pc.in ${PROJECT_BINARY_DIR}/fixaac.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fixaac.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
