// onefile-pack: turns an application folder into one executable.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/app_tree.h"
#include "packer/archive_viewer.h"
#include "packer/build_record.h"
#include "packer/elf_dynamic.h"
#include "packer/exec_adapter.h"
#include "packer/executable_link.h"
#include "packer/linux_libraries.h"
#include "packer/manifest.h"
#include "packer/module_check.h"
#include "packer/options.h"
#include "packer/output_guard.h"
#include "packer/pack_error.h"
#include "packer/payload_writer.h"
#include "packer/pe_image.h"
#include "packer/progress.h"
#include "packer/python_adapter.h"
#include "packer/runpath.h"
#include "packer/windows_libraries.h"
#include "packer/windows_resources.h"

namespace fs = std::filesystem;

namespace {

// What a pack leaves behind until it succeeds: removed on every failure and
// on an interrupt, so that nothing half-written stays.
char work_directory[PATH_MAX];
// Fixed arrays, so that the signal handler can read them without allocating. An empty string means
// there is nothing to remove.
char partial_output[PATH_MAX];
// main replaces this with the mode that the umask allows.
mode_t output_mode = 0755;

// For the ordinary failure paths and for the end of a successful pack. remove_all is not
// async-signal-safe, so the signal handler does not call this.
void remove_leftovers() {
  if (partial_output[0] != 0) unlink(partial_output);
  if (work_directory[0] != 0) {
    std::error_code ignored;
    fs::remove_all(work_directory, ignored);
  }
}

// The work folder cannot be listed safely in a handler, so the known names are removed one by one.
// Patched copies are named patched_copy_prefix followed by their decimal index.
void remove_leftovers_and_end(int signal_number) {
  // Only async-signal-safe calls here: the work folder holds known names.
  // The linker goes first, so that it writes nothing after the removal.
  stop_linker();
  if (partial_output[0] != 0) unlink(partial_output);
  if (work_directory[0] != 0) {
    for (const char* name :
         {"payload.bin", "payload.s", "link.log", "resources.s", "version.bin", "manifest.xml",
          "icon_group.bin", "icon_1.png", "icon_2.png", "icon_3.png", "icon_4.png", "icon_5.png",
          "icon_6.png", "icon_7.png"}) {
      // keep_path ensures work_directory is shorter than PATH_MAX, and the extra room fits "/"
      // plus the longest fixed name.
      char path[PATH_MAX + 16];
      size_t length = strlen(work_directory);
      memcpy(path, work_directory, length);
      path[length] = '/';
      strcpy(path + length + 1, name);
      unlink(path);
    }
    size_t copies = count_patched_copies();
    for (size_t i = 0; i < copies; ++i) {
      char path[PATH_MAX + 48];
      size_t length = strlen(work_directory);
      memcpy(path, work_directory, length);
      path[length++] = '/';
      memcpy(path + length, patched_copy_prefix, sizeof patched_copy_prefix - 1);
      length += sizeof patched_copy_prefix - 1;
      char digits[24];
      size_t count = 0;
      // Digits come out least significant first and the loop runs at least once, so 0 writes "0".
      // For 12, the digits "21" are written back as "12".
      for (size_t value = i; count == 0 || value != 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
      }
      while (count > 0) path[length++] = digits[--count];
      path[length] = 0;
      unlink(path);
    }
    // rmdir succeeds only on an empty folder, so any file not named above leaves the folder in
    // place.
    rmdir(work_directory);
  }
  // The default action is restored and the signal raised again, so the process ends with the
  // status of that signal.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void keep_path(char (&buffer)[PATH_MAX], const std::string& path) {
  // Requiring a size below PATH_MAX leaves room for the terminator that memcpy copies.
  if (path.size() >= PATH_MAX) throw PackError("path too long: " + path);
  memcpy(buffer, path.c_str(), path.size() + 1);
}

WindowsResources windows_resources_for(const PackOptions& options) {
  std::string file_name = options.output.filename().string();
  // The last four characters are dropped as the ".exe" extension.
  std::string internal_name = file_name.substr(0, file_name.size() - std::string(".exe").size());
  const std::string& description = options.description;
  // The description is the product alone when empty, kept as is when it starts with the product,
  // and otherwise prefixed. For example, product "Foo" with description "draws" gives "Foo:
  // draws".
  VersionStrings version{options.company,
                         options.product,
                         description.empty() ? options.product
                         : description.rfind(options.product, 0) == 0
                             ? description
                             : options.product + ": " + description,
                         options.version,
                         file_name,
                         internal_name};
  std::string name = make_assembly_name(options.name.empty() ? internal_name : options.name);
  return {options.icon, version, name};
}

// Decimal units, for example 1500000 bytes gives "1.5 MB".
std::string readable_size(uint64_t bytes) {
  char text[32];
  if (bytes < 1000000) {
    snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else {
    snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

// A folder of APP_DIR as --lib-dir names it, "/" between levels ("" for
// the top).
std::string library_folder_of(const PackOptions& options, const std::string& folder) {
  std::vector<std::string> components;
  // ".." is refused anywhere in the path, even where it would stay inside APP_DIR. Empty and "."
  // parts are dropped, so "./lib//x/" gives "lib/x".
  for (const fs::path& component : fs::path(folder)) {
    if (component == "." || component.empty() || component == "/") continue;
    if (component == "..") throw PackError("--lib-dir '" + folder + "' leads out of APP_DIR");
    components.push_back(component.string());
  }
  // The loop skipped the root component, so an absolute path is refused here instead.
  if (fs::path(folder).is_absolute()) {
    throw PackError("--lib-dir '" + folder + "' is not relative to APP_DIR");
  }
  if (!fs::is_directory(options.app_dir / folder)) {
    throw PackError("--lib-dir '" + folder + "' is not a folder in '" + options.app_dir.string() +
                    "'");
  }
  std::string name;
  for (const std::string& component : components) name += (name.empty() ? "" : "/") + component;
  return name;
}

// Folders below the top that hold a shared library by its name ("*.so",
// "*.so.N"): where an ordinary program's libraries are looked for.
std::vector<std::string> folders_with_libraries(const std::vector<AppFile>& files) {
  std::vector<std::string> folders;
  for (const AppFile& file : files) {
    size_t slash = file.display_name.rfind('/');
    if (slash == std::string::npos) continue;
    std::string name = file.display_name.substr(slash + 1);
    bool library_name = name.size() > 3 && (name.compare(name.size() - 3, 3, ".so") == 0 ||
                                            name.find(".so.") != std::string::npos);
    std::string folder = file.display_name.substr(0, slash);
    if (library_name && std::find(folders.begin(), folders.end(), folder) == folders.end() &&
        is_elf_file(file.source)) {
      folders.push_back(folder);
    }
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Where the packed files' libraries are looked for in APP_DIR: the top,
// then the --lib-dir folders, or else the module's own folder (an ordinary
// program: every folder with a shared library). Carried ones go into the
// first --lib-dir, or beside the module.
LinuxLibrarySearch linux_library_search(const PackOptions& options,
                                        const std::vector<AppFile>& files, bool adapter) {
  // The top is always the first search folder.
  LinuxLibrarySearch search{{""}, "", options.library_rules, options.allow_missing};
  std::vector<std::string> given;
  for (const std::string& folder : options.library_folders) {
    given.push_back(library_folder_of(options, folder));
  }
  if (given.empty() && !options.exec.empty()) given = folders_with_libraries(files);
  if (!options.library_folders.empty()) {
    // With --lib-dir, carried libraries go into the first folder given.
    search.destination = given.front();
  } else if (!adapter) {
    search.destination = fs::path(options.module).parent_path().lexically_normal().string();
    // A module at the top gives ".", which stands for the top as "".
    if (search.destination == ".") search.destination.clear();
    given.insert(given.begin(), search.destination);
  }
  // Duplicates keep their first position, so the top stays ahead and the order given is kept.
  for (const std::string& folder : given) {
    if (std::find(search.folders.begin(), search.folders.end(), folder) == search.folders.end())
      search.folders.push_back(folder);
  }
  return search;
}

// "a, b and 3 more" for the summary.
std::string name_list(const std::vector<std::string>& names) {
  // With 11 names, eight are listed, followed by " and 3 more".
  constexpr size_t most_named = 8;
  std::string text;
  for (size_t i = 0; i < names.size() && i < most_named; ++i) {
    text += (i == 0 ? "" : ", ") + names[i];
  }
  if (names.size() > most_named) {
    text += " and " + std::to_string(names.size() - most_named) + " more (--list names them)";
  }
  return text;
}

// Carries what the application's files need from the build machine and
// says what it carried, with the oldest C library the executable runs with.
struct LibrarySummary {
  std::vector<std::string> carried, missing, versions;
  std::string source;  // where carried ones came from
};

// For Windows, a non-empty linker variable takes the place of the recipe's driver. No C library
// versions come back for Windows.
LibrarySummary carry_libraries(const PackOptions& options, const LinkRecipe& recipe,
                               std::vector<AppFile>& files, bool adapter, const fs::path& work) {
  if (options.target == "windows") {
    const char* linker = getenv(linker_variable);
    std::string module_folder =
        adapter ? std::string() : fs::path(options.module).parent_path().generic_string();
    CarriedDlls dlls = carry_windows_libraries(
        files, {module_folder, linker != nullptr && linker[0] != 0 ? linker : recipe.driver,
                options.dll_folders, options.library_rules, options.allow_missing});
    return {dlls.names, dlls.missing, {}, "the toolchain"};
  }
  CarriedLibraries libraries =
      carry_linux_libraries(files, linux_library_search(options, files, adapter), work);
  return {libraries.names, libraries.missing, libraries.versions, "this machine"};
}

void report_libraries(const LibrarySummary& summary, const fs::path& output, bool quiet) {
  // Warnings are printed even with --quiet.
  for (const std::string& missing : summary.missing) {
    fprintf(stderr, "onefile-pack: warning: %s is not carried: the user's machine must have it\n",
            missing.c_str());
  }
  if (quiet) return;
  std::string line = summary.carried.empty()
                         ? "carried no libraries from " + summary.source
                         : "carried " + name_list(summary.carried) + " from " + summary.source;
  std::vector<std::string> versions = summary.versions;
  // The written launcher links the C library too, so its versions count toward the lowest glibc
  // the executable needs.
  if (std::optional<ElfDynamic> launcher = read_elf_dynamic(output, output.string())) {
    for (const auto& [library, version] : launcher->version_needs) {
      if (is_c_library_part(library)) versions.push_back(version);
    }
  }
  std::string glibc = highest_glibc_version(versions);
  if (!glibc.empty()) line += "; it needs glibc " + glibc + " or later";
  fprintf(stderr, "onefile-pack: %s\n", line.c_str());
}

fs::path make_work_directory() {
  // TMPDIR is used only when it is absolute. mkdtemp fills in the X's in place, so pattern becomes
  // the created path.
  const char* temp = getenv("TMPDIR");
  std::string pattern =
      std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") + "/onefile-pack-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw PackError("cannot make a work folder in " + pattern + ": " + strerror(errno));
  }
  return pattern;
}

void pack(const PackOptions& options) {
  os::System system = options.target == "windows" ? os::System::windows : os::System::linux;
  bool exec = !options.exec.empty();
  bool python = !options.python_script.empty() || !options.python_module.empty();
  fs::path launcher_directory = find_launcher_directory(options.target);
  LinkRecipe recipe = read_link_recipe(launcher_directory);
  // A Python application is packed from a staged layout of links: its own
  // files, the interpreter and the adapter.
  fs::path app_root = options.app_dir;
  std::string entry = exec ? options.exec : options.module;
  // Made and recorded first, so that staging can write into it and any later failure or interrupt
  // removes it.
  keep_path(work_directory, make_work_directory().string());
  if (python) {
    app_root = stage_python_application(options, launcher_directory, work_directory);
    entry = python_adapter_name;
  }
  std::vector<AppFile> files = collect_app_files(app_root, entry, system);
  if (!exec && !python && options.check_module) {
    // files.front() is taken as the module here.
    check_application_module(files.front().source, options.module, system);
  }

  fs::path output = fs::absolute(options.output);
  refuse_output_over_input(output, options.app_dir, files);
  if (fs::is_directory(output)) throw PackError("OUTPUT '" + output.string() + "' is a folder");
  if (!fs::is_directory(output.parent_path())) {
    throw PackError("the folder of OUTPUT '" + output.string() + "' does not exist");
  }
  // Linked beside OUTPUT and renamed into place: OUTPUT is either the old
  // file or the complete new one, never half of either. Made now, so that a
  // folder that cannot be written is found before the work, not by the
  // linker.
  keep_path(partial_output, output.string() + ".partial-" + std::to_string(getpid()));
  // O_NOFOLLOW refuses a link at this name. The file stays at mode 0600 until chmod gives it
  // output_mode just before the rename.
  int partial = open(partial_output, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (partial < 0) {
    int error = errno;
    // Cleared before throwing, so cleanup unlinks nothing at that name.
    partial_output[0] = 0;
    throw PackError("cannot write in the folder of OUTPUT '" + output.string() +
                    "': " + strerror(error));
  }
  close(partial);
  fs::path work = work_directory;
  // The adapter joins files before libraries are carried, so its needs are resolved along with the
  // rest.
  if (exec) add_exec_adapter(options, launcher_directory, work, files);
  LibrarySummary libraries = carry_libraries(options, recipe, files, exec || python, work);

  PackProgress progress(options.quiet);
  // With no --window-log, the window is derived from the archive's size. Windows caps the block
  // length.
  uint64_t block_length = write_payload_block(
      files,
      {options.level, options.window_log.value_or(covering_window_log(archive_size(files))),
       options.raw_start, system == os::System::windows ? max_windows_block_length : UINT64_MAX,
       options.threads},
      work / "payload.bin",
      [&progress](uint64_t done, uint64_t total) { progress.update(done, total); });
  progress.finish();
  if (!options.payload_copy.empty())
    fs::copy_file(work / "payload.bin", options.payload_copy, fs::copy_options::overwrite_existing);
  EntryTimes times;
  for (const AppFile& file : files) {
    // --mtime is in seconds, and the entry times are in nanoseconds.
    times.times.push_back(options.mtime ? *options.mtime * 1000000000 : file.time);
  }
  times.digest = entry_times_digest(times.times);
  EntryTable entries = make_entry_table(files);
  std::vector<std::string> sources{write_payload_object_source(
      work, block_length, payload_block_digest(work / "payload.bin"), times, entries,
      {options.unpack_dir, files.front().name, options.company, options.product, options.version},
      options.target)};
  bool windows = options.target == "windows";
  if (windows) sources.push_back(write_windows_resources(work, windows_resources_for(options)));

  link_executable(recipe, work, sources, partial_output);
  if (windows) finalize_pe_image(partial_output);
  // errno reflects whichever of chmod or rename failed. The rename replaces OUTPUT in one step.
  if (chmod(partial_output, output_mode) != 0 || rename(partial_output, output.c_str()) != 0) {
    throw PackError("cannot write OUTPUT '" + output.string() + "': " + strerror(errno));
  }
  // Must come before remove_leftovers; otherwise the renamed name would no longer be empty in the
  // buffer, and the partial file's name would be unlinked.
  partial_output[0] = 0;
  remove_leftovers();
  if (!options.quiet) {
    uint64_t total = 0;
    for (const AppFile& file : files) total += file.size;
    fprintf(stderr, "onefile-pack: wrote %s (%zu files, %s packed into %s)\n", output.c_str(),
            files.size(), readable_size(total).c_str(), readable_size(block_length).c_str());
  }
  // Called after the output exists, because it reads the launcher's symbol versions from that
  // output.
  report_libraries(libraries, output, options.quiet);
}

}  // namespace

int main(int argc, char** argv) {
  // Letter case is folded as the system's character tables know it.
  setlocale(LC_CTYPE, "C.UTF-8");
  std::vector<std::string> arguments(argv + 1, argv + argc);
  adopt_linker_processes();
  // The executable's mode follows the umask, as a compiler's output does.
  output_mode = 0777 & ~umask(0);
  umask(0777 & ~output_mode);
  // One handler at a time: the others wait until the first has ended the
  // process.
  struct sigaction action {};
  action.sa_handler = remove_leftovers_and_end;
  sigemptyset(&action.sa_mask);
  // The three signals are blocked while the handler runs, so a second signal waits until the
  // handler ends the process.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  try {
    // --version counts only as the sole argument.
    if (arguments.size() == 1 && arguments[0] == "--version") {
      puts("onefile-pack " ONEFILE_VERSION);
      return 0;
    }
    if (!arguments.empty() && arguments[0] == "--list") {
      if (arguments.size() != 2) throw PackError("--list takes one EXECUTABLE");
      list_archive(arguments[1]);
      return 0;
    }
    if (!arguments.empty() && arguments[0] == "--extract") {
      if (arguments.size() != 3) throw PackError("--extract takes EXECUTABLE and DIR");
      extract_archive_into(arguments[1], arguments[2]);
      return 0;
    }
    bool help = false;
    PackOptions options = parse_pack_options(arguments, &help);
    if (help) {
      fputs(pack_usage, stdout);
      return 0;
    }
    pack(options);
    return 0;
  } catch (const PackError& error) {
    remove_leftovers();
    fprintf(stderr, "onefile-pack: error: %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    remove_leftovers();
    fprintf(stderr, "onefile-pack: error: %s\n", error.what());
    return 1;
  }
}
