/*
 * Stages a CPython application as a folder of symbolic links for packing. The interpreter is
 * chosen from the venv's pyvenv.cfg, from --python-home, or from PATH. That interpreter is asked,
 * in isolated mode, for its version and its paths. The version selects the prebuilt adapter and
 * the libpython to link. The standard library and the site-packages folders are then linked in. A
 * small key=value config names the script or module to run.
 */
#include "packer/python_adapter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "adapters/adapter_config.h"
#include "packer/pack_error.h"
#include "packer/program_run.h"

namespace fs = std::filesystem;

namespace {

// What the interpreter says of itself, one "key=value" per line.
constexpr char query[] =
    "import site, sys, sysconfig\n"
    "print('version=%d.%d' % sys.version_info[:2])\n"
    "print('stdlib=' + sysconfig.get_paths()['stdlib'])\n"
    "print('dynload=' + (sysconfig.get_config_var('DESTSHARED') or ''))\n"
    "print('libdir=' + (sysconfig.get_config_var('LIBDIR') or ''))\n"
    "print('library=' + (sysconfig.get_config_var('INSTSONAME') or ''))\n"
    "for folder in site.getsitepackages(): print('site=' + folder)\n";

// Standard-library entries an application does not need: the test suite,
// the static libraries and the build configuration, the system's own
// packages (the venv's come instead).
bool left_out_of_standard_library(const std::string& name) {
  static const char* const names[] = {"test",    "site-packages", "dist-packages", "ensurepip",
                                      "idlelib", "tkinter",       "turtledemo"};
  for (const char* left_out : names) {
    if (name == left_out) return true;
  }
  // This prefix drops folders such as the build configuration of any Python version.
  return name.rfind("config-", 0) == 0;
}

// The "-I" flag runs Python in isolated mode, so the user's environment variables and user site do
// not change the answers. Each line is split at its first '='. The result is a multimap because
// "site" comes once per site-packages folder. Lines without '=' are skipped.
std::multimap<std::string, std::string> ask_interpreter(const fs::path& interpreter) {
  std::string program = interpreter.string();
  ProgramRun run = run_program({program, "-I", "-c", query});
  if (!run.succeeded) {
    throw PackError(
        "cannot ask the Python interpreter '" + program + "' about itself" +
        (run.start_error != 0 ? std::string(": ") + strerror(run.start_error) : std::string()));
  }
  const std::string& text = run.output;
  std::multimap<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t equals = line.find('=');
    if (equals != std::string::npos)
      values.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

// Returns the first value of key, or "" when the interpreter did not print it. For example, a
// missing version leaves the adapter name as "python.so", and that file then fails the check.
std::string only(const std::multimap<std::string, std::string>& values, const std::string& key) {
  auto found = values.find(key);
  return found != values.end() ? found->second : std::string();
}

void link_to(const fs::path& target, const fs::path& link) {
  std::error_code error;
  // The target is made absolute so that the link resolves from inside the stage folder.
  fs::create_symlink(fs::absolute(target), link, error);
  if (error) throw PackError("cannot stage '" + target.string() + "': " + error.message());
}

// Links each entry of the folders into target, the first folder's entry
// winning a name.
void link_entries(const std::vector<fs::path>& folders, const fs::path& target,
                  bool (*left_out)(const std::string&)) {
  // Folders that do not exist are skipped. A name already taken by an earlier folder is not linked
  // again. A null left_out filters nothing.
  fs::create_directories(target);
  std::set<std::string> taken;
  for (const fs::path& folder : folders) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if ((left_out != nullptr && left_out(name)) || !taken.insert(name).second) continue;
      // A whole subfolder becomes one link, not a tree of links.
      link_to(entry.path(), target / name);
    }
  }
}

// The venv's pyvenv.cfg, "key = value" per line.
std::map<std::string, std::string> read_venv_config(const fs::path& venv) {
  std::map<std::string, std::string> values;
  std::ifstream in(venv / "pyvenv.cfg");
  // A missing pyvenv.cfg is the sign that --venv is not a venv.
  if (!in) throw PackError("--venv '" + venv.string() + "' has no pyvenv.cfg (is it a venv?)");
  for (std::string line; std::getline(in, line);) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Trims spaces, tabs and carriage returns, so "home = /usr/bin\r" yields the key "home" and
    // the value "/usr/bin".
    auto trimmed = [](std::string text) {
      size_t start = text.find_first_not_of(" \t\r");
      size_t end = text.find_last_not_of(" \t\r");
      return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
    };
    // map::emplace keeps the first value of a repeated key.
    values.emplace(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
  }
  return values;
}

// The interpreter a venv was made with: its "executable", or "python3" in
// its "home" (venvs of Python before 3.11 name only the folder).
fs::path venv_interpreter(const fs::path& venv, const std::map<std::string, std::string>& config) {
  auto executable = config.find("executable");
  auto home = config.find("home");
  // "executable" wins over "home" when both are present.
  fs::path interpreter = executable != config.end() ? fs::path(executable->second)
                         : home != config.end()     ? fs::path(home->second) / "python3"
                                                    : fs::path();
  std::error_code error;
  if (interpreter.empty() || !fs::is_regular_file(interpreter, error)) {
    throw PackError("--venv '" + venv.string() + "' was made with " +
                    (interpreter.empty()
                         ? std::string("an interpreter its pyvenv.cfg does not name")
                         : "'" + interpreter.string() + "', which is gone"));
  }
  return interpreter;
}

// The interpreter to pack: the venv's, which must be the one of
// --python-home when both are given; else --python-home's, or the python3
// on PATH.
fs::path choose_interpreter(const PackOptions& options,
                            const std::map<std::string, std::string>& venv_config) {
  // This path is used only when python_home is non-empty. With an empty home it would be the
  // relative path "bin/python3".
  fs::path home_interpreter = options.python_home / "bin" / "python3";
  if (options.venv.empty()) {
    return options.python_home.empty() ? fs::path("python3") : home_interpreter;
  }
  fs::path interpreter = venv_interpreter(options.venv, venv_config);
  if (!options.python_home.empty()) {
    std::error_code home_error, venv_error;
    // Both paths are resolved, so symbolic links to the same interpreter compare equal. If either
    // path cannot be resolved, the code throws even when the two empty results are equal.
    if (fs::canonical(home_interpreter, home_error) != fs::canonical(interpreter, venv_error) ||
        home_error || venv_error) {
      throw PackError("--venv '" + options.venv.string() + "' was made with '" +
                      interpreter.string() + "', not with the python3 of --python-home '" +
                      options.python_home.string() + "'");
    }
  }
  return interpreter;
}

}  // namespace

fs::path stage_python_application(const PackOptions& options, const fs::path& launcher_directory,
                                  const fs::path& work_dir) {
  std::map<std::string, std::string> venv_config;
  // The venv's config is read first because choosing the interpreter needs it, and later steps
  // need include-system-site-packages.
  if (!options.venv.empty()) venv_config = read_venv_config(options.venv);
  fs::path interpreter = choose_interpreter(options, venv_config);
  std::multimap<std::string, std::string> facts = ask_interpreter(interpreter);
  std::string version = only(facts, "version");
  // The version reported by the interpreter, for example "3.12", selects the adapter file
  // "python3.12.so". Packing stops if no adapter is installed for that version.
  fs::path adapter = launcher_directory / "adapters" / ("python" + version + ".so");
  if (!fs::is_regular_file(adapter)) {
    throw PackError("no Python adapter for Python " + version + " is installed (no " +
                    adapter.string() + ")");
  }
  fs::path library = fs::path(only(facts, "libdir")) / only(facts, "library");
  // An empty INSTSONAME would leave only libdir, a folder, so the empty name is checked on its
  // own.
  if (only(facts, "library").empty() || !fs::is_regular_file(library)) {
    throw PackError("the Python at '" + interpreter.string() +
                    "' has no shared libpython to carry (build it with --enable-shared)");
  }
  fs::path standard_library = only(facts, "stdlib");

  if (!options.python_script.empty() &&
      !fs::is_regular_file(options.app_dir / options.python_script)) {
    throw PackError("--python '" + options.python_script + "' is not a file in '" +
                    options.app_dir.string() + "'");
  }
  fs::path stage = work_dir / "stage";
  fs::create_directories(stage);
  // These names are written at the top of the stage by the steps below. An APP_DIR entry with one
  // of them would clash with that layout, so it is refused.
  const std::set<std::string> taken = {python_adapter_name, ONEFILE_PYTHON_CONFIG_NAME, "python",
                                       library.filename().string()};
  for (const auto& entry : fs::directory_iterator(options.app_dir)) {
    std::string name = entry.path().filename().string();
    if (taken.count(name) != 0) {
      throw PackError("'" + name + "' in APP_DIR has a name that --python takes for the carried " +
                      "interpreter");
    }
    link_to(entry.path(), stage / name);
  }
  link_to(adapter, stage / python_adapter_name);
  link_to(library, stage / library.filename());
  fs::path carried_library = stage / "python" / "lib" / ("python" + version);
  // The standard library is linked entry by entry so that the left-out entries can be skipped.
  link_entries({standard_library}, carried_library, left_out_of_standard_library);
  fs::path dynload = only(facts, "dynload");
  // When the standard library already contains lib-dynload, link_entries linked it above.
  // DESTSHARED is linked only when that entry is absent.
  if (!dynload.empty() && !fs::exists(carried_library / "lib-dynload")) {
    link_to(dynload, carried_library / "lib-dynload");
  }
  std::vector<fs::path> site_folders;
  if (!options.venv.empty()) {
    // The venv's site-packages path is built from the interpreter's version. A venv made by
    // another version fails here.
    fs::path venv_site = options.venv / "lib" / ("python" + version) / "site-packages";
    if (!fs::is_directory(venv_site)) {
      throw PackError("--venv '" + options.venv.string() + "' has no " + venv_site.string() +
                      " (a venv of Python " + version + "?)");
    }
    site_folders.push_back(venv_site);
    auto system_packages = venv_config.find("include-system-site-packages");
    // Only the exact value "true" adds the interpreter's own site folders. They come after the
    // venv's, so the venv's packages win a name.
    if (system_packages != venv_config.end() && system_packages->second == "true") {
      auto [first, last] = facts.equal_range("site");
      for (auto it = first; it != last; ++it) site_folders.push_back(it->second);
    }
  }
  link_entries(site_folders, stage / "python" / "site-packages",
               [](const std::string& name) { return name == "__pycache__"; });

  std::ofstream config(stage / ONEFILE_PYTHON_CONFIG_NAME, std::ios::binary);
  // The key macros are string literals, joined at compile time with "=". A module, when given,
  // takes precedence over a script.
  config << (options.python_module.empty() ? ONEFILE_PYTHON_SCRIPT_KEY "=" + options.python_script
                                           : ONEFILE_PYTHON_MODULE_KEY "=" + options.python_module)
         << "\n" ONEFILE_PYTHON_VERSION_KEY "=" << version << "\n";
  // flush reports a failed write of the config before the stage is returned.
  if (!config.flush())
    throw PackError("cannot write " + (stage / ONEFILE_PYTHON_CONFIG_NAME).string());
  return stage;
}
