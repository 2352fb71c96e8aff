/*
 * Prepares an --exec build. add_exec_adapter finds the target's prebuilt adapter beside the
 * launcher and refuses APP_DIR names that collide with the adapter or its config. It then checks
 * that the first file is a program the target can run and writes a one-line config naming it into
 * work_dir. Finally it puts the adapter at the front of files and the config at the back, each
 * described by file_entry from its file on disk.
 */
#include "packer/exec_adapter.h"

#include <sys/stat.h>

#include <fstream>

#include "adapters/adapter_config.h"
#include "packer/module_check.h"
#include "packer/pack_error.h"

namespace fs = std::filesystem;

namespace {

constexpr char config_name[] = ONEFILE_EXEC_CONFIG_NAME;

// A program the target starts: an ELF file or a script with "#!" for Linux,
// a PE image for Windows.
void check_program(const PackOptions& options, const AppFile& program) {
  // Only the first four bytes decide: "MZ" for Windows, the ELF magic or "#!" for other targets.
  std::string start = read_file_start(program.source, 4);
  bool runs = options.target == "windows" ? start.rfind("MZ", 0) == 0
                                          : start == "\x7F"
                                                     "ELF" ||
                                                start.rfind("#!", 0) == 0;
  if (!runs) {
    throw PackError(
        "--exec '" + options.exec + "' is not a program for " + options.target +
        (options.target == "windows" ? " (no PE image)" : " (neither ELF nor #! script)"));
  }
}

AppFile file_entry(const fs::path& source, const std::string& name, int64_t time) {
  struct stat status {};
  // Only regular files are accepted, and the size is taken from stat at this moment.
  if (stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw PackError("cannot read '" + source.string() + "'");
  }
  // The name is widened byte by byte, which keeps ASCII names unchanged.
  return {source, std::u16string(name.begin(), name.end()), name,
          static_cast<uint64_t>(status.st_size), time};
}

}  // namespace

std::u16string exec_adapter_name(const std::string& target) {
  return target == "windows" ? u"onefile-exec.dll" : u"onefile-exec.so";
}

void add_exec_adapter(const PackOptions& options, const fs::path& launcher_directory,
                      const fs::path& work_dir, std::vector<AppFile>& files) {
  bool windows = options.target == "windows";
  fs::path adapter = launcher_directory / "adapters" / (windows ? "exec.dll" : "exec.so");
  if (!fs::is_regular_file(adapter)) {
    throw PackError("the exec adapter for '" + options.target + "' is not installed (no " +
                    adapter.string() + ")");
  }
  std::u16string adapter_name = exec_adapter_name(options.target);
  for (const AppFile& file : files) {
    std::u16string folded = file.name;
    // Names are lowered with towlower, so a file that differs from the lowercase adapter name only
    // in case is refused as well.
    for (char16_t& unit : folded) unit = static_cast<char16_t>(towlower(unit));
    if (folded == adapter_name || folded == u"" ONEFILE_EXEC_CONFIG_NAME) {
      throw PackError("'" + file.display_name + "' in APP_DIR has a name that --exec takes for " +
                      "its own adapter");
    }
  }
  // collect_app_files put the program first.
  check_program(options, files.front());
  fs::path config = work_dir / config_name;
  {
    std::ofstream out(config, std::ios::binary);
    out << ONEFILE_EXEC_PROGRAM_KEY "=" << options.exec << "\n";
    if (!out.flush()) throw PackError("cannot write " + config.string());
  }
  // --mtime seconds are scaled to nanoseconds (5 becomes 5000000000); without it, both entries
  // take the program's own time.
  int64_t time = options.mtime ? *options.mtime * 1000000000 : files.front().time;
  files.insert(files.begin(),
               file_entry(adapter, std::string(adapter_name.begin(), adapter_name.end()), time));
  files.push_back(file_entry(config, config_name, time));
}
