# Prebuilt application modules that let what is not a run_code module be
# packed (onefile-pack --exec): built for Linux here and for Windows with the
# Windows launcher, they land beside each launcher in lib/onefile/<target>/
# adapters/ and are installed with it.
add_library(onefile_exec_adapter MODULE adapters/exec/exec_linux.c)
target_include_directories(onefile_exec_adapter PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(onefile_exec_adapter PROPERTIES
  PREFIX "" OUTPUT_NAME exec LIBRARY_OUTPUT_DIRECTORY ${ONEFILE_LAUNCHER_DIR}/adapters)
onefile_add_warnings(onefile_exec_adapter)
add_dependencies(onefile-pack onefile_exec_adapter)

# The Python adapter, for the CPython it is built against (its minor
# version in the name: python3.11.so). Python's own objects are not
# instrumented: the sanitizers stay out of it.
find_package(Python3 COMPONENTS Development.Embed)
if(Python3_Development.Embed_FOUND)
  set(python_adapter_name python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  add_library(onefile_python_adapter MODULE adapters/python/python_linux.c)
  target_include_directories(onefile_python_adapter PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(onefile_python_adapter PRIVATE Python3::Python)
  target_compile_options(onefile_python_adapter PRIVATE -fno-sanitize=all)
  target_link_options(onefile_python_adapter PRIVATE -fno-sanitize=all)
  set_target_properties(onefile_python_adapter PROPERTIES
    PREFIX "" OUTPUT_NAME ${python_adapter_name}
    LIBRARY_OUTPUT_DIRECTORY ${ONEFILE_LAUNCHER_DIR}/adapters
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  onefile_add_warnings(onefile_python_adapter)
  add_dependencies(onefile-pack onefile_python_adapter)
else()
  message(STATUS "Python adapter not built: needs CPython's embedding library "
                 "(scripts/install-deps.sh installs libpython3.11-dev)")
endif()
