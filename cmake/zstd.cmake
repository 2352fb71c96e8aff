# zstd: the launcher links the static library, so that the executables it
# becomes need nothing beyond the C library on the machine they run on; the
# packer compresses with worker threads, which Debian's shared libzstd offers
# and its static one does not. zstd's own CMake package where it is installed
# (Debian ships one), else the header and the libraries found directly.
find_package(zstd CONFIG QUIET)
if(TARGET zstd::libzstd_static AND TARGET zstd::libzstd_shared)
  add_library(zstd_static ALIAS zstd::libzstd_static)
  add_library(zstd_shared ALIAS zstd::libzstd_shared)
  get_target_property(ZSTD_STATIC_LIBRARY zstd::libzstd_static LOCATION)
else()
  find_path(ZSTD_INCLUDE_DIR zstd.h)
  find_library(ZSTD_STATIC_LIBRARY NAMES libzstd.a)
  find_library(ZSTD_SHARED_LIBRARY NAMES libzstd.so zstd)
  if(NOT ZSTD_INCLUDE_DIR OR NOT ZSTD_STATIC_LIBRARY OR NOT ZSTD_SHARED_LIBRARY)
    message(FATAL_ERROR "zstd's header and libraries were not found: install libzstd-dev")
  endif()
  add_library(zstd_static STATIC IMPORTED)
  set_target_properties(zstd_static PROPERTIES IMPORTED_LOCATION ${ZSTD_STATIC_LIBRARY}
                                               INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})
  add_library(zstd_shared SHARED IMPORTED)
  set_target_properties(zstd_shared PROPERTIES IMPORTED_LOCATION ${ZSTD_SHARED_LIBRARY}
                                               INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})
endif()
