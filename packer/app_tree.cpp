/*
 * Turns an application folder into the list of AppFile entries the packer stores. Walk::visit
 * descends depth first from APP_DIR and follows links with stat. To catch loops, it keeps the
 * device and inode of each folder on the current path. Each regular file gets its archive name
 * from make_archive_name, which converts the UTF-8 components to UTF-16 joined by backslashes and
 * checks them against the target system's rules. collect_app_files checks the folder and module
 * first, then walks the tree. It moves the module entry to the front and, for Windows targets,
 * refuses names that differ only in letter case.
 */
#include "packer/app_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <map>
#include <utility>

#include "packer/pack_error.h"
#include "payload/entry_name.h"
#include "payload/format.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace {

// Identifies a folder by device and inode, so the same folder reached through a link is recognised
// as the same one.
struct DirectoryIdentity {
  dev_t device;
  ino_t inode;
};

// Joins with "/" for messages: {"bin","tool"} gives "bin/tool", and no components give "".
std::string join_for_display(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& component : components) {
    if (!text.empty()) text += '/';
    text += component;
  }
  return text;
}

// Lists a folder without "." and "..", and closes the listing before sorting. A folder that cannot
// be opened throws with the system's reason.
std::vector<std::string> sorted_entries(const fs::path& directory) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    throw PackError("cannot read folder '" + directory.string() + "': " + strerror(errno));
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// State of one depth-first walk. files grows in visiting order, and open_directories must already
// hold the top folder's identity, which collect_app_files pushes before the first visit.
struct Walk {
  os::System system;
  std::vector<AppFile> files;
  std::vector<DirectoryIdentity> open_directories;  // the folders on the current path

  // components holds the path below the top folder and is pushed and popped around each entry, so
  // it names exactly the current entry when make_archive_name sees it.
  void visit(const fs::path& directory, std::vector<std::string>& components) {
    for (const std::string& name : sorted_entries(directory)) {
      fs::path path = directory / name;
      components.push_back(name);
      struct stat status;
      // stat follows links, so a link counts as whatever it points at. When stat fails with ENOENT
      // but lstat succeeds, the entry itself is a link whose target is gone.
      if (stat(path.c_str(), &status) != 0) {
        int error = errno;
        struct stat link_status;
        if (error == ENOENT && lstat(path.c_str(), &link_status) == 0) {
          throw PackError("'" + path.string() + "' is a broken link");
        }
        std::string reason = error == ELOOP ? "a link loop" : strerror(error);
        throw PackError("cannot read '" + path.string() + "': " + reason);
      }
      if (S_ISDIR(status.st_mode)) {
        // Only the folders on the current path are checked. One folder reached through links from
        // two sibling branches is therefore walked twice rather than refused.
        for (const DirectoryIdentity& open : open_directories) {
          if (open.device == status.st_dev && open.inode == status.st_ino) {
            throw PackError("link loop at '" + path.string() + "'");
          }
        }
        open_directories.push_back({status.st_dev, status.st_ino});
        visit(path, components);
        open_directories.pop_back();
      } else if (S_ISREG(status.st_mode)) {
        // The time is in nanoseconds: 2 s and 5 ns give 2000000005.
        files.push_back(
            {path, make_archive_name(components, system), join_for_display(components),
             static_cast<uint64_t>(status.st_size),
             static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec});
      } else {
        throw PackError("'" + path.string() + "' is neither a file nor a folder");
      }
      components.pop_back();
    }
  }
};

// Windows sees names in any case as one: two such files would overwrite
// each other.
void refuse_names_alike_but_for_case(const std::vector<AppFile>& files) {
  // Keys are the names upper-cased unit by unit with towupper. For example, "Docs\A.txt" and
  // "docs\a.TXT" both become "DOCS\A.TXT", and the second one seen is reported together with the
  // first.
  std::map<std::u16string, const AppFile*> seen;
  for (const AppFile& file : files) {
    std::u16string folded = file.name;
    for (char16_t& unit : folded) unit = static_cast<char16_t>(towupper(unit));
    auto [entry, inserted] = seen.emplace(folded, &file);
    if (!inserted) {
      throw PackError("'" + file.display_name + "' and '" + entry->second->display_name +
                      "' differ only in letter case; on Windows they are one file");
    }
  }
}

// Splits at every "/" and keeps empty parts: "a//b" gives {"a", "", "b"}, and "tool" gives
// {"tool"}.
std::vector<std::string> split_module_name(const std::string& module) {
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    size_t slash = module.find('/', start);
    components.push_back(module.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return components;
    start = slash + 1;
  }
}

}  // namespace

std::u16string make_archive_name(const std::vector<std::string>& components, os::System system) {
  std::u16string name;
  std::string display = join_for_display(components);
  for (const std::string& component : components) {
    // A backslash inside a component would read as a level separator once the components are
    // joined, so it is refused before conversion.
    if (component.find('\\') != std::string::npos) {
      throw PackError("'" + display +
                      "' has a backslash in a name; it separates folders in the archive");
    }
    // The first call measures the UTF-16 length. The second writes those units plus a closing 0,
    // hence length + 1 for a string that holds length units.
    size_t length = convert_utf8_to_utf16(component.c_str(), nullptr, 0);
    std::u16string wide(length, u'\0');
    convert_utf8_to_utf16(component.c_str(), wide.data(), length + 1);
    if (!name.empty()) name += u'\\';
    name += wide;
  }
  if (!is_safe_entry_name(name.c_str(), system)) {
    throw PackError("'" + display +
                    (system == os::System::windows
                         ? "' is a name Windows cannot hold (empty, '.', '..', one of < > : \" "
                           "| ? *, control characters, a trailing dot or blank, or a device "
                           "name such as CON, NUL.txt or COM1)"
                         : "' is a name the launcher refuses (empty, '.', '..' or "
                           "control characters)"));
  }
  // One unit of entry_name_capacity is held back. The viewer's next_entry refuses names at this
  // same bound.
  if (name.size() > entry_name_capacity - 1) {
    throw PackError("'" + display + "' is " + std::to_string(name.size()) +
                    " UTF-16 units long; the launcher takes at most " +
                    std::to_string(entry_name_capacity - 1));
  }
  return name;
}

// "bin/tool" gives "bin", and "tool" gives "".
std::string display_folder(const std::string& display_name) {
  size_t slash = display_name.rfind('/');
  return slash == std::string::npos ? std::string() : display_name.substr(0, slash);
}

// Unlike collect_app_files, the file need not lie under APP_DIR; the components alone decide where
// it goes in the archive.
AppFile make_app_file(const fs::path& source, const std::vector<std::string>& components,
                      os::System system) {
  struct stat status;
  if (stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw PackError("cannot read '" + source.string() + "'");
  }
  return {source, make_archive_name(components, system), join_for_display(components),
          static_cast<uint64_t>(status.st_size),
          static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::vector<AppFile> collect_app_files(const fs::path& app_dir, const std::string& module,
                                       os::System system) {
  struct stat status;
  if (stat(app_dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw PackError("APP_DIR '" + app_dir.string() + "' is not a folder");
  }
  std::vector<std::string> module_components = split_module_name(module);
  // Converting the module name up front makes a name the target refuses throw before any folder is
  // walked.
  std::u16string module_name = make_archive_name(module_components, system);
  fs::path module_path = app_dir / module;
  if (stat(module_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw PackError("module '" + module + "' is not a file in '" + app_dir.string() + "'");
  }

  Walk walk{system, {}, {}};
  // status now holds the module's fields, so the top folder is stat'ed again to seed
  // open_directories. A link back to APP_DIR itself then counts as a loop.
  if (stat(app_dir.c_str(), &status) == 0)
    walk.open_directories.push_back({status.st_dev, status.st_ino});
  std::vector<std::string> components;
  walk.visit(app_dir, components);

  auto module_entry = std::find_if(walk.files.begin(), walk.files.end(),
                                   [&](const AppFile& file) { return file.name == module_name; });
  if (module_entry == walk.files.end()) {
    throw PackError("module '" + module + "' is not a file in '" + app_dir.string() + "'");
  }
  // rotate moves only the module to the front and keeps the rest in walk order: [a, m, b] becomes
  // [m, a, b].
  std::rotate(walk.files.begin(), module_entry, module_entry + 1);
  if (system == os::System::windows) refuse_names_alike_but_for_case(walk.files);
  return std::move(walk.files);
}
