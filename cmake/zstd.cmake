# zstd: the launcher links the static library, so that the executables it
# becomes need nothing beyond the C library on the machine they run on.
find_path(ZSTD_INCLUDE_DIR zstd.h)
find_library(ZSTD_STATIC_LIBRARY NAMES libzstd.a)
if(NOT ZSTD_INCLUDE_DIR OR NOT ZSTD_STATIC_LIBRARY)
  message(FATAL_ERROR "zstd's header and static library were not found: install libzstd-dev")
endif()
add_library(zstd_static STATIC IMPORTED)
set_target_properties(zstd_static PROPERTIES IMPORTED_LOCATION ${ZSTD_STATIC_LIBRARY}
                                             INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})

# The packer compresses with worker threads, which Debian's shared libzstd
# offers and its static one does not.
find_library(ZSTD_SHARED_LIBRARY NAMES libzstd.so zstd)
add_library(zstd_shared SHARED IMPORTED)
set_target_properties(zstd_shared PROPERTIES IMPORTED_LOCATION ${ZSTD_SHARED_LIBRARY}
                                             INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})
