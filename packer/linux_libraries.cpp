/*
 * Resolves the needed libraries of the archive's ELF files the way this machine's loader would,
 * and carries the ones found on the machine into the archive. Collector indexes the files by
 * display name and makes a Node for every loadable ELF. It then resolves each node's needed names
 * in turn. A library taken from this machine is appended to files and gets a Node of its own, so
 * the same loop also reaches that library's needs. Once everything is resolved, the archive
 * folders collected for each node become $ORIGIN-relative RUNPATH entries written into a patched
 * copy. The C library symbol versions of all nodes are gathered last. files is changed in place:
 * entries are appended and sources redirected.
 */
#include "packer/linux_libraries.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "packer/elf_dynamic.h"
#include "packer/loader_cache.h"
#include "packer/pack_error.h"
#include "packer/runpath.h"

namespace fs = std::filesystem;

namespace {

// The folders glibc searches last on x86-64 (Debian's multiarch ones and
// the others').
constexpr const char* system_folders[] = {"/lib/x86_64-linux-gnu",
                                          "/usr/lib/x86_64-linux-gnu",
                                          "/lib64",
                                          "/usr/lib64",
                                          "/lib",
                                          "/usr/lib"};

// A folder the loader looks in: one of the archive ("/" between levels, ""
// for the top) or one of this machine.
struct Place {
  // When true, folder is an archive path. When false, it is an absolute path on this machine.
  bool archive;
  std::string folder;
};

// An ELF file the archive holds: packed from APP_DIR or carried.
struct Node {
  // An index into files_, which stays valid as carried files are appended.
  size_t file;
  ElfDynamic elf;
  bool carried;
  std::string folder;              // in the archive
  fs::path host_folder;            // a carried library's folder on this machine
  // Filled by add_folder during resolution and read once by write_runpath.
  std::vector<std::string> added;  // archive folders its RUNPATH must add
};

// Always yields at least one piece: "" gives {""}, and "a::b" gives {"a", "", "b"}.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// No separator is written while text is still empty, so leading empty pieces vanish: {"", "x"}
// joins to "x".
std::string join(const std::vector<std::string>& pieces, char separator) {
  std::string text;
  for (const std::string& piece : pieces) {
    if (!text.empty()) text += separator;
    text += piece;
  }
  return text;
}

// folder + "/" + relative with "." and ".." taken away; nullopt when it
// leads above the top.
std::optional<std::string> archive_folder(const std::string& folder, const std::string& relative) {
  // An empty folder starts with no levels, rather than the {""} that split would give.
  std::vector<std::string> levels;
  if (!folder.empty()) levels = split(folder, '/');
  for (const std::string& level : split(relative, '/')) {
    if (level.empty() || level == ".") continue;
    if (level == "..") {
      if (levels.empty()) return std::nullopt;
      levels.pop_back();
    } else {
      levels.push_back(level);
    }
  }
  // For example, folder "bin" with "/../lib" gives "lib", while folder "" with "/.." gives
  // nullopt.
  return join(levels, '/');
}

// How a file in folder `from` names folder `to` of the archive in a
// RUNPATH.
std::string origin_relative(const std::string& from, const std::string& to) {
  // Climbs out of the part of from that to does not share, then descends. From "bin" to "lib/x"
  // gives "$ORIGIN/../lib/x", and from "lib" to "lib" gives "$ORIGIN".
  std::vector<std::string> source = from.empty() ? std::vector<std::string>() : split(from, '/');
  std::vector<std::string> target = to.empty() ? std::vector<std::string>() : split(to, '/');
  size_t common = 0;
  while (common < source.size() && common < target.size() && source[common] == target[common])
    ++common;
  std::string path = "$ORIGIN";
  for (size_t i = common; i < source.size(); ++i) path += "/..";
  for (size_t i = common; i < target.size(); ++i) path += "/" + target[i];
  return path;
}

class Collector {
 public:
  Collector(std::vector<AppFile>& files, const LinuxLibrarySearch& search, const fs::path& work)
      : files_(files), search_(search), work_(work) {
    // Carried files are added to index_ later, so it always maps every display name in files_.
    for (size_t i = 0; i < files_.size(); ++i) index_.emplace(files_[i].display_name, i);
    if (const char* path = getenv("LD_LIBRARY_PATH")) {
      for (const std::string& folder : split(path, ':')) {
        // Relative LD_LIBRARY_PATH entries are dropped, since they would depend on the packer's
        // current folder.
        if (!folder.empty() && folder[0] == '/') host_search_.push_back(folder);
      }
    }
  }

  // Files that are not ELF are skipped. ELF files for another machine are remembered, so that
  // needing one produces a precise error.
  CarriedLibraries collect() {
    for (size_t i = 0; i < files_.size(); ++i) {
      std::optional<ElfDynamic> elf = read_elf_dynamic(files_[i].source, files_[i].display_name);
      if (!elf) continue;
      if (!elf->loads_here) {
        other_machine_.emplace(i, elf->machine);
        continue;
      }
      add_node(i, std::move(*elf), false, {});
    }
    for (size_t n = 0; n < nodes_.size(); ++n) {
      // A copy: carrying a library adds nodes.
      std::vector<std::string> needed = nodes_[n].elf.needed;
      for (const std::string& name : needed) resolve(n, name);
    }
    // RUNPATHs are written only after all resolution, because any later resolve can still add a
    // folder to any node.
    for (Node& node : nodes_) write_runpath(node);
    for (const Node& node : nodes_) {
      for (const auto& [library, version] : node.elf.version_needs) {
        if (is_c_library_part(library)) result_.versions.push_back(version);
      }
    }
    return result_;
  }

 private:
  // node_of_file_ marks the file as a loadable ELF, which look_in_archive requires before it
  // accepts a match.
  void add_node(size_t file, ElfDynamic elf, bool carried, fs::path host_folder) {
    node_of_file_.emplace(file, nodes_.size());
    nodes_.push_back({file,
                      std::move(elf),
                      carried,
                      display_folder(files_[file].display_name),
                      std::move(host_folder),
                      {}});
  }

  const std::string& display(size_t n) const { return files_[nodes_[n].file].display_name; }

  // The places a list of search folders names for a file.
  std::vector<Place> expand(size_t n, const std::optional<std::string>& list) const {
    std::vector<Place> places;
    if (!list) return places;
    const Node& node = nodes_[n];
    for (const std::string& entry : split(*list, ':')) {
      std::string rest;
      if (entry.rfind("$ORIGIN", 0) == 0) {
        rest = entry.substr(7);
      } else if (entry.rfind("${ORIGIN}", 0) == 0) {
        rest = entry.substr(9);
      } else if (!entry.empty() && entry[0] == '/' && entry.find('$') == std::string::npos) {
        places.push_back({false, entry});
        continue;
      } else {
        continue;  // relative to the current folder, or $LIB and $PLATFORM: not for here
      }
      if (!rest.empty() && rest[0] != '/') continue;
      if (node.carried) {
        places.push_back({false, (node.host_folder.string() + rest)});
      } else if (std::optional<std::string> folder = archive_folder(node.folder, rest)) {
        places.push_back({true, *folder});
      }
    }
    return places;
  }

  // Returns nullopt when no file has that name. Returns the file when it is a node. Throws when
  // the name exists but is not a loadable ELF.
  std::optional<size_t> look_in_archive(size_t n, const std::string& folder,
                                        const std::string& name) {
    auto found = index_.find(folder.empty() ? name : folder + "/" + name);
    if (found == index_.end()) return std::nullopt;
    size_t file = found->second;
    if (node_of_file_.count(file) != 0) return file;
    auto other = other_machine_.find(file);
    throw PackError("'" + found->first + "', which '" + display(n) + "' needs, is " +
                    (other != other_machine_.end()
                         ? "built for " + other->second + "; the loader here takes x86-64 ones"
                         : std::string("no ELF library")));
  }

  // A file of this machine that the loader here would load.
  std::optional<fs::path> look_on_host(const fs::path& path, const std::string& needed_by) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
      if (errno == ELOOP) throw PackError("cannot read '" + path.string() + "': a link loop");
      return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    std::optional<ElfDynamic> elf = read_elf_dynamic(path, path.string());
    if (!elf) return std::nullopt;
    if (!elf->loads_here) {
      // Only the first foreign file is recorded, and it is returned as absent, so the search goes
      // on to later folders as the loader's would.
      if (skipped_.empty()) {
        skipped_ = "'";
        skipped_ += path.string();
        skipped_ += "', which '" + needed_by + "' needs, is built for " + elf->machine +
                    "; the loader here takes x86-64 libraries";
      }
      return std::nullopt;
    }
    // Links are resolved, so the real file is carried and host_folder is its real folder.
    return fs::canonical(path);
  }

  std::optional<fs::path> find_on_host(size_t n, const std::string& name,
                                       const std::vector<Place>& own_runpath) {
    const std::string& needed_by = display(n);
    // Archive places were already checked by resolve.
    for (const Place& place : own_runpath) {
      if (place.archive) continue;
      if (auto path = look_on_host(fs::path(place.folder) / name, needed_by)) return path;
    }
    for (const std::string& folder : host_search_) {
      if (auto path = look_on_host(fs::path(folder) / name, needed_by)) return path;
    }
    // The cache is read at most once per Collector, and only when a name gets this far.
    if (!cache_read_) {
      cache_ = read_loader_cache("/etc/ld.so.cache");
      cache_read_ = true;
    }
    auto cached = cache_.find(name);
    if (cached != cache_.end()) {
      if (auto path = look_on_host(cached->second, needed_by)) return path;
    }
    for (const char* folder : system_folders) {
      if (auto path = look_on_host(fs::path(folder) / name, needed_by)) return path;
    }
    return std::nullopt;
  }

  // The archive folder the library now lies in, carried when it had to be.
  size_t carry(const std::string& name, const fs::path& path) {
    auto carried = carried_.find(name);
    if (carried != carried_.end()) return carried->second;
    std::string display_name =
        search_.destination.empty() ? name : search_.destination + "/" + name;
    files_.push_back(make_app_file(path, split(display_name, '/'), os::System::linux));
    size_t file = files_.size() - 1;
    index_.emplace(display_name, file);
    carried_.emplace(name, file);
    result_.names.push_back(name);
    std::optional<ElfDynamic> elf = read_elf_dynamic(path, path.string());
    // The parent of the canonical path becomes the $ORIGIN for the library's own RUNPATH entries.
    add_node(file, std::move(*elf), true, path.parent_path());
    return file;
  }

  // RPATH counts only when there is no RUNPATH. The loop checks the RPATH folders, then APP_DIR's
  // search folders (reached only after the RPATH pass), then the RUNPATH folders. A match in the
  // file's own folders needs nothing added; a match in a search folder adds that folder.
  void resolve(size_t n, const std::string& name) {
    if (name.find('/') != std::string::npos) return;  // loaded by its path, as it is
    const Node& node = nodes_[n];
    bool rpath_counts = node.elf.rpath && !node.elf.runpath;
    std::vector<Place> rpath = expand(n, rpath_counts ? node.elf.rpath : std::nullopt);
    std::vector<Place> runpath = expand(n, node.elf.runpath);
    for (const std::vector<Place>* own : {&rpath, &runpath}) {
      // The file's own folders, in the archive, reach it already.
      for (const Place& place : *own) {
        if (place.archive && look_in_archive(n, place.folder, name)) return;
      }
      if (own != &rpath) continue;
      for (const std::string& folder : search_.folders) {
        if (look_in_archive(n, folder, name)) return add_folder(n, folder);
      }
    }
    // The host rules are checked only after the archive lookups, so a library that APP_DIR holds
    // is used even when it matches them.
    bool from_host = comes_from_host(name, os::System::linux, search_.rules);
    if (from_host) return;
    std::vector<Place> own_host = rpath;
    own_host.insert(own_host.end(), runpath.begin(), runpath.end());
    // skipped_ is cleared for each name, so an error names a file passed over for this lookup.
    skipped_.clear();
    std::optional<fs::path> path = find_on_host(n, name, own_host);
    if (!path) {
      // A foreign-machine file becomes an error only when nothing loadable was found.
      if (!skipped_.empty()) throw PackError(skipped_);
      std::string what = name + " (needed by '" + display(n) + "')";
      if (search_.allow_missing) {
        result_.missing.push_back(what);
        return;
      }
      throw PackError(what + " is not found in APP_DIR or on this machine (its RUNPATH, " +
                      "LD_LIBRARY_PATH, the loader's cache, the system's folders); " +
                      "--allow-missing packs without it, --exclude-lib leaves it to the " +
                      "user's machine");
    }
    size_t file = carry(name, *path);
    // The needing node gets the carried library's archive folder in its RUNPATH, unless its own
    // search already reaches it.
    add_folder(n, display_folder(files_[file].display_name));
  }

  // The folder joins the file's RUNPATH unless its own search (RUNPATH, or
  // RPATH where it has none) reaches it.
  void add_folder(size_t n, const std::string& folder) {
    Node& node = nodes_[n];
    // Duplicates are dropped, so one folder needed by several libraries is written once.
    for (const Place& place : expand(n, node.elf.runpath ? node.elf.runpath : node.elf.rpath)) {
      if (place.archive && place.folder == folder) return;
    }
    for (const std::string& added : node.added) {
      if (added == folder) return;
    }
    node.added.push_back(folder);
  }

  // ':' separates RUNPATH entries, so a folder containing one cannot be named.
  void write_runpath(Node& node) {
    AppFile& file = files_[node.file];
    std::vector<std::string> entries;
    for (const std::string& folder : node.added) {
      if (folder.find(':') != std::string::npos) {
        throw PackError("'" + folder + "' holds a ':', which a RUNPATH cannot name; '" +
                        file.display_name + "' needs a library there (rename the folder)");
      }
      entries.push_back(origin_relative(node.folder, folder));
    }
    // A carried library keeps none of its own folders, which name this
    // machine; a packed file keeps them after the new ones.
    const std::optional<std::string>& own = node.elf.runpath ? node.elf.runpath : node.elf.rpath;
    if (!node.carried && own) {
      for (const std::string& entry : split(*own, ':')) {
        bool known = false;
        for (const std::string& present : entries) known = known || present == entry;
        if (!entry.empty() && !known) entries.push_back(entry);
      }
    }
    // A packed file with nothing added is left as it is. A carried library with its own path is
    // still rewritten, even with no entries, so that its folders naming this machine are removed.
    if (node.added.empty() && (!node.carried || !own)) return;
    std::string runpath = join(entries, ':');
    file.source = write_copy_with_runpath(file.source, file.display_name, runpath, work_);
    // The patched copy's size replaces the original's.
    file.size = fs::file_size(file.source);
  }

  std::vector<AppFile>& files_;
  const LinuxLibrarySearch& search_;
  fs::path work_;
  std::map<std::string, size_t> index_;  // display name to file
  // File index to node index.
  std::map<size_t, size_t> node_of_file_;
  std::map<size_t, std::string> other_machine_;  // ELF files for another machine
  std::map<std::string, size_t> carried_;        // needed name to carried file
  std::vector<Node> nodes_;
  std::vector<std::string> host_search_;
  std::map<std::string, fs::path> cache_;
  bool cache_read_ = false;
  // The message thrown if no loadable file turns up for the current name.
  std::string skipped_;  // the first library passed over for its machine
  CarriedLibraries result_;
};

}  // namespace

CarriedLibraries carry_linux_libraries(std::vector<AppFile>& files,
                                       const LinuxLibrarySearch& search, const fs::path& work) {
  // A fresh Collector for each call, so the cache and the carried names are not shared between
  // calls.
  return Collector(files, search, work).collect();
}
