// The files of an application folder, as the archive will hold them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"

struct AppFile {
  std::filesystem::path source;
  std::u16string name;       // relative, "\" between levels
  std::string display_name;  // the same, as the user sees it
  uint64_t size;
  int64_t time;  // modification time, nanoseconds since 1970-01-01 UTC
};

// Every regular file below app_dir (links followed, by their contents), the
// module first and the rest in a stable order: depth first, each folder's
// entries sorted by their bytes. Throws PackError for a missing folder, a
// module that is no file in it, a link loop or a dangling link, and a name
// the launcher on the target system would refuse or could not hold.
std::vector<AppFile> collect_app_files(const std::filesystem::path& app_dir,
                                       const std::string& module, os::System system);

// An entry for a file from elsewhere (a library carried from the build
// machine) at the archive path the components name; throws PackError when
// the file cannot be read or the name not held.
AppFile make_app_file(const std::filesystem::path& source,
                      const std::vector<std::string>& components, os::System system);

// The folder of an entry's display name ("" for the top).
std::string display_folder(const std::string& display_name);

// The UTF-16 archive name for a relative path (bytes that are not UTF-8 as
// lone surrogates); throws PackError when the launcher would refuse it.
std::u16string make_archive_name(const std::vector<std::string>& components, os::System system);
