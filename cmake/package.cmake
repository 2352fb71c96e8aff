# The installed CMake package: find_package(onefile CONFIG) gives onefile::pack,
# onefile::headers and onefile_add_executable().
include(CMakePackageConfigHelpers)
set(ONEFILE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/onefile)
install(EXPORT onefileTargets NAMESPACE onefile:: DESTINATION ${ONEFILE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/onefileConfig.cmake.in
  ${PROJECT_BINARY_DIR}/onefileConfig.cmake INSTALL_DESTINATION ${ONEFILE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/onefileConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/onefileConfig.cmake ${PROJECT_BINARY_DIR}/onefileConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/onefile_add_executable.cmake
        DESTINATION ${ONEFILE_PACKAGE_DIR})
