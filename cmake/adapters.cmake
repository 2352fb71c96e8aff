# Prebuilt application modules that let what is not a run_code module be
# packed (onefile-pack --exec): built for Linux here and for Windows with the
# Windows launcher, they land beside each launcher in lib/onefile/<target>/
# adapters/ and are installed with it.
add_library(onefile_exec_adapter MODULE packer/adapters/exec/exec_linux.c)
target_include_directories(onefile_exec_adapter PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(onefile_exec_adapter PROPERTIES
  PREFIX "" OUTPUT_NAME exec LIBRARY_OUTPUT_DIRECTORY ${ONEFILE_LAUNCHER_DIR}/adapters)
onefile_add_warnings(onefile_exec_adapter)
add_dependencies(onefile-pack onefile_exec_adapter)
