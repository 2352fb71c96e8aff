// Writing a RUNPATH into a copy of an ELF file, with patchelf (the packer's
// one tool of the build machine for it): the files the user packed stay as
// they are on disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A copy of source in work_dir whose RUNPATH is runpath (none when empty),
// checked by reading it back. Throws PackError naming display_name.
std::filesystem::path write_copy_with_runpath(const std::filesystem::path& source,
                                              const std::string& display_name,
                                              const std::string& runpath,
                                              const std::filesystem::path& work_dir);

// The copies made so far are work_dir/"patched-<n>" for n below this count,
// so that a signal handler can remove them without reading the folder.
size_t count_patched_copies();
inline constexpr char patched_copy_prefix[] = "patched-";
