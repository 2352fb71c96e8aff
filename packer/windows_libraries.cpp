/*
 * Finds, for each x86-64 PE image in the file list, the DLLs it imports. Imports are looked up
 * first in APP_DIR, then among the DLLs of the toolchain and --dll-path folders. DllCollector
 * indexes both places once in its constructor. collect then works through a queue of images and
 * their imports. Each DLL carried from the build machine is appended to the file list, indexed and
 * queued, so its own imports are resolved too.
 */
#include "packer/windows_libraries.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "packer/pack_error.h"
#include "packer/pe_imports.h"
#include "packer/program_run.h"

namespace fs = std::filesystem;

namespace {

// Lowercases byte by byte, so only ASCII letters are folded.
std::string folded(std::string text) {
  for (char& unit : text) unit = static_cast<char>(tolower(static_cast<unsigned char>(unit)));
  return text;
}

std::string below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The folders the cross compiler links its libraries from, where its own
// runtime DLLs lie too.
std::vector<fs::path> toolchain_folders(const std::string& compiler) {
  std::vector<fs::path> folders;
  if (compiler.empty()) return folders;
  ProgramRun run = run_program({compiler, "-print-search-dirs"});
  if (!run.succeeded) return folders;
  const std::string prefix = "libraries: =";
  size_t line = run.output.find(prefix);
  if (line == std::string::npos) return folders;
  std::string list = run.output.substr(line + prefix.size());
  list = list.substr(0, list.find('\n'));
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = std::min(list.find(':', start), list.size());
    std::error_code error;
    fs::path folder = fs::canonical(list.substr(start, end - start), error);
    if (!error && fs::is_directory(folder) &&
        std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
    start = end + 1;
  }
  return folders;
}

class DllCollector {
 public:
  DllCollector(std::vector<AppFile>& files, const WindowsLibrarySearch& search)
      : files_(files), search_(search) {
    // Display names are indexed lowercased, so "Foo.DLL" and "foo.dll" are the same file.
    for (size_t i = 0; i < files_.size(); ++i) index_.emplace(folded(files_[i].display_name), i);
    std::vector<fs::path> folders = toolchain_folders(search_.compiler);
    folders.insert(folders.end(), search_.folders.begin(), search_.folders.end());
    // By name, letter case folded as Windows does; the first folder wins.
    for (const fs::path& folder : folders) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        // map::emplace keeps the first entry for a name, so toolchain folders win over --dll-path
        // folders, and earlier folders over later ones.
        if (entry.is_regular_file(error)) host_.emplace(folded(entry.path().filename()), entry);
      }
    }
  }

  CarriedDlls collect() {
    for (size_t i = 0; i < files_.size(); ++i) {
      std::optional<PeImports> pe = read_pe_imports(files_[i].source, files_[i].display_name);
      if (!pe) continue;
      // Images built for another machine are remembered, not queued, so an import that resolves to
      // one can be refused by name.
      if (!pe->loads_here) {
        other_machine_.emplace(i, pe->machine);
        continue;
      }
      images_.insert(i);
      queue_.emplace_back(i, std::move(pe->dlls));
    }
    // The queue grows while it is walked, because resolve appends the carried DLLs. An index loop,
    // not an iterator, keeps up with that growth.
    for (size_t q = 0; q < queue_.size(); ++q) {
      // The list is copied because resolve's emplace_back may reallocate queue_ and invalidate a
      // reference into it.
      std::vector<std::string> dlls = queue_[q].second;
      for (const std::string& dll : dlls) resolve(queue_[q].first, dll);
    }
    return result_;
  }

 private:
  void resolve(size_t importer, const std::string& dll) {
    if (comes_from_host(dll, os::System::windows, search_.rules)) return;
    const std::string& needed_by = files_[importer].display_name;
    for (const std::string& folder :
         {display_folder(needed_by), search_.module_folder, std::string()}) {
      auto found = index_.find(folded(below(folder, dll)));
      if (found == index_.end()) continue;
      auto other = other_machine_.find(found->second);
      bool image = other != other_machine_.end() || images_.count(found->second) != 0;
      // A match in APP_DIR must be an x86-64 image. Another machine's image, or a non-PE file, is
      // an error.
      if (other != other_machine_.end() || !image) {
        throw PackError("'" + files_[found->second].display_name + "', which '" + needed_by +
                        "' imports, is " +
                        (image ? "built for " + other->second +
                                     "; the Windows launcher loads "
                                     "x86-64 DLLs"
                               : std::string("no DLL")));
      }
      return;
    }
    // The host map is consulted only when APP_DIR has no match.
    auto on_host = host_.find(folded(dll));
    if (on_host == host_.end()) {
      std::string what = dll + " (imported by '" + needed_by + "')";
      if (search_.allow_missing) {
        result_.missing.push_back(what);
        return;
      }
      throw PackError(what + " is not found in APP_DIR, the toolchain's runtime folders or " +
                      "a --dll-path folder; --allow-missing packs without it, --exclude-lib " +
                      "leaves it to the user's machine");
    }
    const fs::path& path = on_host->second;
    std::optional<PeImports> pe = read_pe_imports(path, path.string());
    if (!pe || !pe->loads_here) {
      throw PackError("'" + path.string() + "', which '" + needed_by + "' imports, is " +
                      (pe ? "built for " + pe->machine + "; the Windows launcher loads x86-64 DLLs"
                          : std::string("no DLL")));
    }
    std::string name = path.filename().string();
    std::string display_name = below(search_.module_folder, name);
    std::vector<std::string> components;
    if (!search_.module_folder.empty()) {
      // Iterating the module folder's path yields one component per level, for example
      // "bin/plugins" gives "bin" and "plugins".
      for (const fs::path& level : fs::path(search_.module_folder)) components.push_back(level);
    }
    components.push_back(name);
    files_.push_back(make_app_file(path, components, os::System::windows));
    // The DLL is indexed under the module folder, so a later import of it finds it at the
    // module-folder step and it is carried only once.
    index_.emplace(folded(display_name), files_.size() - 1);
    result_.names.push_back(name);
    images_.insert(files_.size() - 1);
    queue_.emplace_back(files_.size() - 1, std::move(pe->dlls));
  }

  std::vector<AppFile>& files_;
  const WindowsLibrarySearch& search_;
  std::map<std::string, size_t> index_;   // folded display name to file
  std::map<std::string, fs::path> host_;  // folded name to a DLL of the toolchain or --dll-path
  std::map<size_t, std::string> other_machine_;
  std::set<size_t> images_;                                         // x86-64 PE images
  std::vector<std::pair<size_t, std::vector<std::string>>> queue_;  // images and their imports
  CarriedDlls result_;
};

}  // namespace

CarriedDlls carry_windows_libraries(std::vector<AppFile>& files,
                                    const WindowsLibrarySearch& search) {
  return DllCollector(files, search).collect();
}
