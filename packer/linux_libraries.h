// Linux: the libraries that the archive's ELF files need, found as this
// machine's dynamic loader would find them, carried into the archive unless
// the user's machine has them (host_libraries.h), and a RUNPATH relative to
// $ORIGIN written into every file that could not find them otherwise. The
// launcher then needs no LD_LIBRARY_PATH: the application and what it
// starts see the user's own.
//
// Where a needed library is looked for, in order: the file's RPATH (when it
// has no RUNPATH), APP_DIR's library folders, the file's RUNPATH ($ORIGIN
// as where the file lies in the archive, or on this machine for a carried
// library), then on this machine only: the packer's LD_LIBRARY_PATH, the
// loader's cache and the system's folders. Links are followed to the file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "packer/app_tree.h"
#include "packer/host_libraries.h"

struct LinuxLibrarySearch {
  // APP_DIR's library folders ("/" between levels, "" for the top), and
  // where carried libraries go: one of them.
  std::vector<std::string> folders;
  std::string destination;
  std::vector<LibraryRule> rules;
  bool allow_missing = false;
};

struct CarriedLibraries {
  std::vector<std::string> names;     // carried from this machine, by the name they are needed by
  std::vector<std::string> missing;   // "libx.so.1 (needed by 'bin/tool')", where allowed
  std::vector<std::string> versions;  // the C library's symbol versions asked for
};

// Appends the carried libraries to files and points the entries that needed
// a RUNPATH to patched copies in work_dir. Throws PackError for a needed
// library that is not found (unless allowed), one built for another
// machine, a damaged ELF file and a link loop.
CarriedLibraries carry_linux_libraries(std::vector<AppFile>& files,
                                       const LinuxLibrarySearch& search,
                                       const std::filesystem::path& work_dir);
