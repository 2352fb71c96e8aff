# onefile_add_executable(NAME MODULE <module target>
#                        [DIRECTORY dir...] [FILES file...] [TARGET linux|windows]
#                        [COMPANY s] [PRODUCT s] [VERSION a.b.c.d] [ICON file]
#                        [UNPACK_DIR template] [OUTPUT_NAME name]
#                        [OUTPUT_DIRECTORY dir])
#
# Packs the module target, the files (libraries it loads, generator
# expressions such as $<TARGET_FILE:lib> welcome) and the folders (each under
# its own name) into one executable at build time: OUTPUT_NAME (default NAME;
# ".exe" added for Windows) in OUTPUT_DIRECTORY (default "packed" in the
# current binary folder, apart from the target's own name). The target NAME
# builds it with ALL, and its property ONEFILE_EXECUTABLE holds its path. It
# is packed again when the module or any given file changes.
function(onefile_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "MODULE;TARGET;COMPANY;PRODUCT;VERSION;ICON;UNPACK_DIR;OUTPUT_NAME;OUTPUT_DIRECTORY"
                        "DIRECTORY;FILES")
  if(NOT arg_MODULE)
    message(FATAL_ERROR "onefile_add_executable(${name}): MODULE <target> is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "onefile_add_executable(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET)
    set(arg_TARGET linux)
  endif()
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${name})
  endif()
  if(arg_TARGET STREQUAL "windows" AND NOT arg_OUTPUT_NAME MATCHES "\\.exe$")
    string(APPEND arg_OUTPUT_NAME ".exe")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packed)
  endif()
  set(output ${arg_OUTPUT_DIRECTORY}/${arg_OUTPUT_NAME})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name}.onefile-stage)

  set(commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_MODULE}> ${stage}/)
  set(depends ${arg_MODULE})
  foreach(file IN LISTS arg_FILES)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/)
    list(APPEND depends ${file})
  endforeach()
  foreach(directory IN LISTS arg_DIRECTORY)
    get_filename_component(directory ${directory} ABSOLUTE)
    get_filename_component(directory_name ${directory} NAME)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${directory} ${stage}/${directory_name})
    file(GLOB_RECURSE directory_files CONFIGURE_DEPENDS ${directory}/*)
    list(APPEND depends ${directory_files})
  endforeach()

  set(options --target ${arg_TARGET} --quiet)
  foreach(option COMPANY PRODUCT VERSION ICON)
    if(arg_${option})
      string(TOLOWER ${option} flag)
      list(APPEND options --${flag} ${arg_${option}})
    endif()
  endforeach()
  if(arg_ICON)
    list(APPEND depends ${arg_ICON})
  endif()
  if(arg_UNPACK_DIR)
    list(APPEND options --unpack-dir ${arg_UNPACK_DIR})
  endif()

  add_custom_command(
    OUTPUT ${output}
    ${commands}
    COMMAND onefile::pack ${stage} --module $<TARGET_FILE_NAME:${arg_MODULE}> -o ${output}
            ${options}
    DEPENDS ${depends} $<TARGET_FILE:onefile::pack>
    COMMENT "Packing ${arg_OUTPUT_NAME}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
  set_target_properties(${name} PROPERTIES ONEFILE_EXECUTABLE ${output})
endfunction()
