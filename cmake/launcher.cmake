# The launcher is compiled once into an archive; the packer links it with a
# generated payload object into each application's executable. Everything the
# packer needs for that lands in lib/onefile/<target>/, in the build tree as
# after installation: the archive, zstd, and the link recipe.
set(ONEFILE_TARGET linux-x86_64)
set(ONEFILE_LAUNCHER_DIR ${PROJECT_BINARY_DIR}/lib/onefile/${ONEFILE_TARGET})

# The launcher needs nothing of the C++ runtime library (no exceptions, no
# type information, no library containers): every start is spared its
# start-up and every executable its size. It is linked by the C compiler's
# driver, so that a use of the C++ runtime fails the link.
set(ONEFILE_LAUNCHER_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)
if(ONEFILE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang's check of calls through function pointers needs the C++ runtime's
  # type information; GCC has no such check.
  list(APPEND ONEFILE_LAUNCHER_CXX_FLAGS -fno-sanitize=function)
endif()

set(ONEFILE_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
include(cmake/core_sources.cmake)
add_library(onefile_core OBJECT ${ONEFILE_CORE_SOURCES})
target_include_directories(onefile_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(onefile_core PUBLIC zstd_static)
target_compile_options(onefile_core PRIVATE ${ONEFILE_LAUNCHER_CXX_FLAGS})

add_library(onefile_posix OBJECT
  posix/abandoned.cpp
  posix/beneath.cpp
  posix/child_start.cpp
  posix/console.cpp
  posix/core_dump.cpp
  posix/directory_locks.cpp
  posix/environment.cpp
  posix/errors.cpp
  posix/files.cpp
  posix/image_extent.cpp
  posix/kernel_calls.cpp
  posix/kept_folders.cpp
  posix/large_memory.cpp
  posix/locks.cpp
  posix/modules.cpp
  posix/own_executable.cpp
  posix/parent_death.cpp
  posix/paths.cpp
  posix/process.cpp
  posix/removal.cpp
  posix/standard_streams.cpp
  posix/system_calls.cpp
  posix/text.cpp
  posix/threads.cpp
  posix/time.cpp
  posix/trusted_levels.cpp
  posix/two_removers.cpp)
target_include_directories(onefile_posix PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(onefile_posix PRIVATE ${ONEFILE_LAUNCHER_CXX_FLAGS})

# Core and backend without an entry: what the unit tests link against.
add_library(onefile_runtime STATIC $<TARGET_OBJECTS:onefile_core> $<TARGET_OBJECTS:onefile_posix>)
target_include_directories(onefile_runtime PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(onefile_runtime PUBLIC zstd_static ${CMAKE_DL_LIBS} Threads::Threads)

add_library(onefile_launcher STATIC
  $<TARGET_OBJECTS:onefile_core> $<TARGET_OBJECTS:onefile_posix> programs/posix_main.cpp)
target_include_directories(onefile_launcher PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(onefile_launcher PRIVATE ${ONEFILE_LAUNCHER_CXX_FLAGS})
set_target_properties(onefile_launcher PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY ${ONEFILE_LAUNCHER_DIR} OUTPUT_NAME onefile_launcher)

onefile_add_warnings(onefile_core onefile_posix onefile_runtime onefile_launcher)

configure_file(${ZSTD_STATIC_LIBRARY} ${ONEFILE_LAUNCHER_DIR}/libzstd.a COPYONLY)

# One line per argument: the driver, then what goes before and after the
# objects on its command line. The driver by its name, found on PATH when
# packing (or ONEFILE_PACK_LINKER), so that the installed tree names no
# folder of the machine that built it.
get_filename_component(ONEFILE_LINK_DRIVER ${CMAKE_C_COMPILER} NAME)
set(ONEFILE_LINK_RECIPE "driver=${ONEFILE_LINK_DRIVER}\n")
foreach(flag IN LISTS ONEFILE_SANITIZER_FLAGS)
  string(APPEND ONEFILE_LINK_RECIPE "flag=${flag}\n")
endforeach()
string(APPEND ONEFILE_LINK_RECIPE "library=libonefile_launcher.a\nlibrary=libzstd.a\n")
string(APPEND ONEFILE_LINK_RECIPE "flag_after=-pthread\nflag_after=-ldl\n")
file(WRITE ${ONEFILE_LAUNCHER_DIR}/link.cfg "${ONEFILE_LINK_RECIPE}")

install(DIRECTORY ${ONEFILE_LAUNCHER_DIR} DESTINATION ${ONEFILE_INSTALL_LAUNCHER_DIR})
