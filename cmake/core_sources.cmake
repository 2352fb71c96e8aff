# The launcher core: platform-neutral, compiled for every target.
set(ONEFILE_CORE_SOURCES
  base/copy_bounded.cpp
  base/fatal.cpp
  base/fatal_cleanup.cpp
  base/step_guard.cpp
  base/wide_text.cpp
  launcher/abandoned_directories.cpp
  launcher/application_module.cpp
  launcher/child_launch.cpp
  launcher/cleanup.cpp
  launcher/entry.cpp
  launcher/kept_directory.cpp
  launcher/kept_verification.cpp
  launcher/role_selection.cpp
  paths/directories.cpp
  paths/environment.cpp
  paths/extraction_directory.cpp
  paths/own_path.cpp
  paths/path_template.cpp
  paths/random_part.cpp
  paths/template_kind.cpp
  payload/archive.cpp
  payload/decoder_memory.cpp
  payload/decoding_ring.cpp
  payload/decoding_stream.cpp
  payload/digest.cpp
  payload/entry_name.cpp
  payload/payload_reader.cpp
  payload/read_pages.cpp
  platform/command_line.cpp
  platform/unicode.cpp)
list(TRANSFORM ONEFILE_CORE_SOURCES PREPEND ${ONEFILE_SOURCE_ROOT}/)
# The failure reporters, which the fuzz targets replace.
set(ONEFILE_FATAL_SOURCE ${ONEFILE_SOURCE_ROOT}/base/fatal.cpp)
