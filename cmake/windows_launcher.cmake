# The Windows launcher is built beside the Linux one when the mingw-w64 cross
# compiler and zstd's sources (fetched by scripts/install-deps.sh) are there.
include(ExternalProject)

find_program(ONEFILE_MINGW_CXX x86_64-w64-mingw32-g++)
set(ONEFILE_ZSTD_SOURCE_DIR "$ENV{HOME}/.cache/onefile/zstd-1.5.7" CACHE PATH
    "zstd's source tree (its lib/ folder) for the Windows build")
set(ONEFILE_WINDOWS_LAUNCHER_DIR ${PROJECT_BINARY_DIR}/lib/onefile/windows-x86_64)

if(ONEFILE_MINGW_CXX AND EXISTS ${ONEFILE_ZSTD_SOURCE_DIR}/lib/zstd.h)
  set(ONEFILE_WINDOWS ON)
  ExternalProject_Add(windows_launcher
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/windows
    BINARY_DIR ${PROJECT_BINARY_DIR}/windows-launcher
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DONEFILE_OUTPUT_DIR=${ONEFILE_WINDOWS_LAUNCHER_DIR}
      -DONEFILE_ZSTD_SOURCE_DIR=${ONEFILE_ZSTD_SOURCE_DIR}
      -DONEFILE_WERROR=${ONEFILE_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  install(DIRECTORY ${ONEFILE_WINDOWS_LAUNCHER_DIR} DESTINATION ${ONEFILE_INSTALL_LAUNCHER_DIR})

  # The example application as a Windows DLL.
  if(ONEFILE_BUILD_EXAMPLES)
    ExternalProject_Add(windows_example
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/examples
      BINARY_DIR ${PROJECT_BINARY_DIR}/windows-example
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DHELLO_APP_DIR=${PROJECT_BINARY_DIR}/examples/hello-app-windows
        -DONEFILE_WERROR=${ONEFILE_WERROR}
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
  endif()
else()
  set(ONEFILE_WINDOWS OFF)
  message(STATUS "Windows launcher not built: needs x86_64-w64-mingw32-g++ and zstd's sources in "
                 "${ONEFILE_ZSTD_SOURCE_DIR} (scripts/install-deps.sh installs both)")
endif()
