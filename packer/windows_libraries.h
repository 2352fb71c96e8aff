// Windows: the DLLs that the archive's PE images import, found in APP_DIR
// (the importing file's folder, the module's, the top), then in the
// toolchain's runtime folders (those the cross compiler reports for its
// libraries: libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll), then
// in the --dll-path folders; those found outside APP_DIR are carried beside
// the module unless Windows has them (host_libraries.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "packer/app_tree.h"
#include "packer/host_libraries.h"

struct WindowsLibrarySearch {
  std::string module_folder;  // "/" between levels, "" for the top
  std::string compiler;       // the cross compiler whose runtime folders count ("" for none)
  std::vector<std::filesystem::path> folders;  // --dll-path
  std::vector<LibraryRule> rules;
  bool allow_missing = false;
};

struct CarriedDlls {
  std::vector<std::string> names;
  std::vector<std::string> missing;  // "x.dll (needed by 'y.dll')", where allowed
};

// Appends the carried DLLs to files. Throws PackError for an import that is
// not found (unless allowed), one built for another machine and a damaged
// import table.
CarriedDlls carry_windows_libraries(std::vector<AppFile>& files,
                                    const WindowsLibrarySearch& search);
