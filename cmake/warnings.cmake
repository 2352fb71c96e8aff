# The warnings every target of ours is built with, written once: targets link
# onefile_warnings privately. ONEFILE_WERROR turns them into errors (CI and
# scripts/test.sh do); a newer compiler's new warnings then fail a developer's
# build only where asked for.
option(ONEFILE_WERROR "Treat warnings as errors" OFF)
add_library(onefile_warnings INTERFACE)
target_compile_options(onefile_warnings INTERFACE
  -Wall -Wextra -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<BOOL:${ONEFILE_WERROR}>:-Werror>)

# The sanitizers, for every target alike.
set(ONEFILE_SANITIZER_FLAGS "")
if(ONEFILE_SANITIZE)
  set(ONEFILE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${ONEFILE_SANITIZER_FLAGS})
  add_link_options(${ONEFILE_SANITIZER_FLAGS})
endif()

# Gives each of our targets the warnings.
function(onefile_add_warnings)
  foreach(target IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE onefile_warnings)
  endforeach()
endfunction()
