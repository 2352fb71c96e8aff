// What a packed executable carries: its archive listed, or written into a
// folder. Reads executables for Linux and Windows alike: the payload block is
// found in the file by its format, whatever the file's own format.
#pragma once

#include <filesystem>

// Prints each entry's size and name, the module first, and the totals on
// standard output. Throws PackError for a file that carries no payload.
void list_archive(const std::filesystem::path& executable);

// Writes every entry below folder (made when missing) by the launcher's name
// rules, one level at a time beneath the folder's handle, never through a
// link and never over something that exists. Throws PackError.
void extract_archive_into(const std::filesystem::path& executable,
                          const std::filesystem::path& folder);
