# onefile_add_executable(NAME MODULE <module target> | EXEC <program target or file>
#                        [DIRECTORY dir...] [FILES file...] [TARGET linux|windows]
#                        [LEVEL n] [COMPANY s] [PRODUCT s] [VERSION a.b.c.d] [ICON file]
#                        [UNPACK_DIR template] [OUTPUT_NAME name]
#                        [OUTPUT_DIRECTORY dir] [EXCLUDE_LIBS glob...]
#                        [INCLUDE_LIBS glob...] [DLL_PATH dir...] [ALLOW_MISSING])
#
# Packs the module target (or, with EXEC, an ordinary program, which the
# exec adapter runs with the user's arguments: onefile-pack --exec), the files (libraries it loads, data files; a
# library target by name or as $<TARGET_FILE:lib>) and the folders (each under
# its own name) into one executable at build time: OUTPUT_NAME (default NAME;
# ".exe" added for Windows) in OUTPUT_DIRECTORY (default "packed" in the
# current binary folder; under a multi-config generator one folder per
# configuration below it). The target NAME builds it with ALL, and its
# property ONEFILE_EXECUTABLE holds its path (with $<CONFIG> under a
# multi-config generator). Relative FILES, DIRECTORY and ICON are taken from
# the calling source folder.
#
# What is packed runs anywhere: for Linux the module and the library targets
# given in FILES are linked with RUNPATH $ORIGIN (unless they set
# INSTALL_RPATH themselves) instead of the build folder, and a library is
# carried under its soname, the name its users look for. The files are staged
# anew for every pack, and a file added to, removed from or renamed in a
# DIRECTORY packs again, so nothing stale ships.
#
# The libraries the module and the files need from the build machine are
# carried too (onefile-pack's "What the executable carries"): EXCLUDE_LIBS
# and INCLUDE_LIBS are its --exclude-lib and --include-lib, DLL_PATH its
# --dll-path, ALLOW_MISSING its --allow-missing.
#
# TARGET defaults to the system the project builds for (windows when
# CMAKE_SYSTEM_NAME is Windows). LEVEL defaults to 3 for Debug and 19
# otherwise. ICON applies to Windows only.
function(onefile_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_MISSING"
                        "MODULE;EXEC;TARGET;LEVEL;COMPANY;PRODUCT;VERSION;ICON;UNPACK_DIR;OUTPUT_NAME;OUTPUT_DIRECTORY"
                        "DIRECTORY;FILES;EXCLUDE_LIBS;INCLUDE_LIBS;DLL_PATH")
  if(arg_MODULE AND arg_EXEC)
    message(FATAL_ERROR "onefile_add_executable(${name}): MODULE and EXEC exclude each other")
  endif()
  if(NOT arg_MODULE AND NOT arg_EXEC)
    message(FATAL_ERROR "onefile_add_executable(${name}): MODULE <target> or EXEC <program> is required")
  endif()
  if(arg_MODULE AND NOT TARGET ${arg_MODULE})
    message(FATAL_ERROR "onefile_add_executable(${name}): MODULE ${arg_MODULE} is no target")
  endif()
  # What runs: the module, or the program (a target of the project or a file).
  set(entry_flag --module)
  set(entry_depends "")
  set(entry_listed "")
  if(arg_MODULE)
    set(entry_target ${arg_MODULE})
  elseif(TARGET ${arg_EXEC})
    set(entry_flag --exec)
    set(entry_target ${arg_EXEC})
  else()
    set(entry_flag --exec)
    set(entry_target "")
    set(entry_file ${arg_EXEC})
    cmake_path(ABSOLUTE_PATH entry_file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(GET entry_file FILENAME entry_name)
    set(entry_depends ${entry_file})
    set(entry_listed ${entry_file})
  endif()
  if(entry_target)
    set(entry_file $<TARGET_FILE:${entry_target}>)
    set(entry_name $<TARGET_FILE_NAME:${entry_target}>)
    set(entry_depends ${entry_target})
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "onefile_add_executable(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET)
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
      set(arg_TARGET windows)
    else()
      set(arg_TARGET linux)
    endif()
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
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name}.onefile-stage)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    string(APPEND arg_OUTPUT_DIRECTORY "/$<CONFIG>")
    string(APPEND stage "/$<CONFIG>")
  endif()
  set(output ${arg_OUTPUT_DIRECTORY}/${arg_OUTPUT_NAME})

  # Linked to find what it carries beside it, never the build folder.
  set(carried_targets ${entry_target})
  set(commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${entry_file} ${stage}/)
  set(depends ${entry_depends})
  set(listed ${entry_listed})
  foreach(file IN LISTS arg_FILES)
    set(library "")
    if(file MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
      set(library ${CMAKE_MATCH_1})
    elseif(TARGET ${file})
      set(library ${file})
    endif()
    if(library)
      get_target_property(type ${library} TYPE)
      get_target_property(imported ${library} IMPORTED)
      if(type STREQUAL "SHARED_LIBRARY" AND NOT arg_TARGET STREQUAL "windows")
        # Carried under its soname (libx.so.1), with the real file's contents.
        set(staged_name $<TARGET_SONAME_FILE_NAME:${library}>)
      else()
        set(staged_name $<TARGET_FILE_NAME:${library}>)
      endif()
      if(NOT imported)
        list(APPEND carried_targets ${library})
      endif()
      list(APPEND commands
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${library}> ${stage}/${staged_name})
      list(APPEND depends ${library} $<TARGET_FILE:${library}>)
    else()
      if(NOT file MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
        list(APPEND listed ${file})
      endif()
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/)
      list(APPEND depends ${file})
    endif()
  endforeach()
  foreach(directory IN LISTS arg_DIRECTORY)
    cmake_path(ABSOLUTE_PATH directory BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(GET directory FILENAME directory_name)
    if(directory_name STREQUAL "")
      cmake_path(GET directory PARENT_PATH directory)
      cmake_path(GET directory FILENAME directory_name)
    endif()
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${directory} ${stage}/${directory_name})
    file(GLOB_RECURSE directory_files CONFIGURE_DEPENDS ${directory}/*)
    list(APPEND depends ${directory_files})
    list(APPEND listed ${directory_files})
  endforeach()
  # The list of what is packed, rewritten only when it changes: a removed or
  # renamed file changes it, so the executable is packed again without it.
  set(file_list ${CMAKE_CURRENT_BINARY_DIR}/${name}.onefile-files)
  list(JOIN listed "\n" listed_text)
  file(CONFIGURE OUTPUT ${file_list} CONTENT "${listed_text}\n" @ONLY)
  list(APPEND depends ${file_list})

  if(NOT arg_TARGET STREQUAL "windows")
    foreach(carried IN LISTS carried_targets)
      get_target_property(runpath ${carried} INSTALL_RPATH)
      if(NOT runpath)
        set_property(TARGET ${carried} PROPERTY INSTALL_RPATH "$ORIGIN")
      endif()
      set_property(TARGET ${carried} PROPERTY BUILD_WITH_INSTALL_RPATH ON)
    endforeach()
  endif()

  if(NOT arg_LEVEL)
    set(arg_LEVEL $<IF:$<CONFIG:Debug>,3,19>)
  endif()
  set(options --target ${arg_TARGET} --level ${arg_LEVEL} --quiet)
  foreach(option COMPANY PRODUCT VERSION)
    if(arg_${option})
      string(TOLOWER ${option} flag)
      list(APPEND options --${flag} ${arg_${option}})
    endif()
  endforeach()
  if(arg_ICON AND arg_TARGET STREQUAL "windows")
    cmake_path(ABSOLUTE_PATH arg_ICON BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND options --icon ${arg_ICON})
    list(APPEND depends ${arg_ICON})
  endif()
  if(arg_UNPACK_DIR)
    list(APPEND options --unpack-dir ${arg_UNPACK_DIR})
  endif()
  foreach(pattern IN LISTS arg_EXCLUDE_LIBS)
    list(APPEND options --exclude-lib ${pattern})
  endforeach()
  foreach(pattern IN LISTS arg_INCLUDE_LIBS)
    list(APPEND options --include-lib ${pattern})
  endforeach()
  foreach(folder IN LISTS arg_DLL_PATH)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND options --dll-path ${folder})
  endforeach()
  if(arg_ALLOW_MISSING)
    list(APPEND options --allow-missing)
  endif()

  add_custom_command(
    OUTPUT ${output}
    ${commands}
    COMMAND onefile::pack ${stage} ${entry_flag} ${entry_name} -o ${output}
            ${options}
    DEPENDS ${depends} $<TARGET_FILE:onefile::pack>
    COMMENT "Packing ${arg_OUTPUT_NAME}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
  set_target_properties(${name} PROPERTIES ONEFILE_EXECUTABLE ${output})
endfunction()
