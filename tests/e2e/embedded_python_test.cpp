// An application that embeds Python 3.11, as real applications do: it carries
// libpython, the standard library with its bytecode, the libraries the
// interpreter's extension modules need, and a library it loads by bare name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

#ifdef PYTHON_APP_MODULE

// The standard library's folder, then the files of it that "import json,
// sqlite3, ctypes" needs, as the interpreter the module was built with finds
// them, with the bytecode it caches beside them.
std::vector<fs::path> python_files_needed(const fs::path& work) {
  RunResult listed = run_program(
      PYTHON_EXECUTABLE,
      {"-I", "-S", "-c",
       "import encodings.aliases, encodings.utf_8, importlib.util, json, sqlite3, ctypes, sys\n"
       "import sysconfig\n"
       "print(sysconfig.get_paths()['stdlib'])\n"
       "for m in list(sys.modules.values()):\n"
       "    for f in (getattr(m, '__file__', None), getattr(m, '__cached__', None)):\n"
       "        if f: print(f)\n"},
      {}, work);
  EXPECT_EQ(listed.exit_code(), 0) << listed.err;
  std::vector<fs::path> files;
  size_t start = 0;
  while (start < listed.out.size()) {
    size_t end = listed.out.find('\n', start);
    files.emplace_back(listed.out.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

// A file's path in the system and the library it depends on, as ldd shows it.
fs::path dependency_of(const fs::path& file, const std::string& name, const fs::path& work) {
  RunResult listed = run_program("/usr/bin/ldd", {file.string()}, {}, work);
  size_t at = listed.out.find(name);
  EXPECT_NE(at, std::string::npos) << listed.out;
  size_t arrow = listed.out.find("=> ", at);
  size_t end = listed.out.find(' ', arrow + 3);
  return listed.out.substr(arrow + 3, end - arrow - 3);
}

class EmbeddedPython : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_module(PYTHON_APP_MODULE, "app.so");
    fs::copy_file(fs::canonical(PYTHON_LIBRARY), app_.app() / "libpython3.11.so.1.0");
    std::vector<fs::path> files = python_files_needed(app_.work());
    ASSERT_FALSE(files.empty());
    const fs::path standard_library = files.front();
    // Copied with their times: the bytecode is valid only for sources of
    // the time it records.
    for (const fs::path& file : std::vector<fs::path>(files.begin() + 1, files.end())) {
      fs::path relative = fs::relative(file, standard_library);
      if (relative.empty() || *relative.begin() == "..") continue;  // not the standard library's
      fs::path target = app_.app() / "lib" / "python3.11" / relative;
      fs::create_directories(target.parent_path());
      fs::copy_file(file, target, fs::copy_options::overwrite_existing);
      fs::last_write_time(target, fs::last_write_time(file));
    }
    // The library that Python's _sqlite3 needs, carried at the top, and one
    // that the application loads by its bare name.
    fs::path sqlite_extension;
    for (const auto& entry : fs::directory_iterator(standard_library / "lib-dynload")) {
      if (entry.path().filename().string().rfind("_sqlite3.", 0) == 0) sqlite_extension = entry;
    }
    ASSERT_FALSE(sqlite_extension.empty());
    fs::copy_file(fs::canonical(dependency_of(sqlite_extension, "libsqlite3", app_.work())),
                  app_.app() / "libsqlite3.so.0");
    fs::create_directories(app_.app() / "libs");
    fs::copy_file(fs::canonical(dependency_of(sqlite_extension, "libsqlite3", app_.work())),
                  app_.app() / "libs" / "libcarried_only.so");
  }

  // Python's home is the folder the module sets (PYTHONHOME, which -I and
  // -E would ignore).
  RunResult run(const std::string& script, RunOptions options = {}) {
    options.unset.insert(options.unset.end(), {"PYTHONHOME", "PYTHONPATH",
                                               "PYTHONDONTWRITEBYTECODE", "PYTHONPYCACHEPREFIX"});
    return app_.run({"-S", "-c", script}, options);
  }

  PackedApp app_;
};

TEST_F(EmbeddedPython, ImportsExtensionModulesFromItsOwnFolder) {
  app_.pack_with("app.so", {"--level", "1"});
  RunResult result =
      run("import json, sqlite3, sys\n"
          "db = sqlite3.connect(':memory:')\n"
          "print(json.dumps(db.execute('select 6 * 7').fetchone()))\n"
          "print(sys.prefix == sys.base_prefix, sqlite3.__file__.startswith(sys.prefix))\n"
          "sys.exit(3)\n");
  EXPECT_EQ(result.exit_code(), 3) << result.out << result.err;
  EXPECT_EQ(result.out, "[42]\nTrue True\n") << result.err;
  EXPECT_TRUE(app_.temp_entries().empty());
}

// Python that sets maps to the files mapped now and folder to where the
// carried libpython is mapped from.
constexpr char find_carried_folder[] =
    "import os\n"
    "maps = [l.split()[-1] for l in open('/proc/self/maps') if '/' in l]\n"
    "folder = next(os.path.dirname(m) for m in maps if m.endswith('/libpython3.11.so.1.0'))\n";

// Every load finds the carried copies: the indirect need of an extension
// module (libsqlite3 of _sqlite3) and a library loaded by bare name from a
// library folder named at pack time (through the RUNPATH of _ctypes, which
// needs a carried libffi). The application sees the user's own
// LD_LIBRARY_PATH, for the programs it starts.
constexpr char loads[] =
    "import ctypes, sqlite3\n"
    "ctypes.CDLL('libcarried_only.so')\n";
constexpr char loads_report[] =
    "mapped = {m for m in maps if 'libsqlite3' in m or 'carried_only' in m}\n"
    "print('outside=' + ','.join(sorted(m for m in mapped if not m.startswith(folder + '/'))))\n"
    "print('inside=' + ','.join(sorted(os.path.relpath(m, folder) for m in mapped if "
    "m.startswith(folder + '/'))))\n"
    "print('search=' + os.environ.get('LD_LIBRARY_PATH', '(unset)'))\n"
    "print('original=' + os.environ.get('VARNEK_ORIGINAL_LD_LIBRARY_PATH', '(unset)'))\n";

TEST_F(EmbeddedPython, CarriedLibrariesServeEveryLoad) {
  app_.use_release_tools();
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept folder" : "folder per run");
    std::vector<std::string> options = {"--level", "1", "--lib-dir", "libs"};
    if (kept) options.insert(options.end(), {"--unpack-dir", "{TEMP}/kept"});
    app_.pack_with("app.so", options);
    for (const char* user_value : {"", "/nonexistent/user/libs"}) {
      SCOPED_TRACE(user_value);
      RunOptions run_options;
      if (user_value[0] != 0) run_options.environment["LD_LIBRARY_PATH"] = user_value;
      if (user_value[0] == 0) run_options.unset.push_back("LD_LIBRARY_PATH");
      RunResult result = run(std::string(loads) + find_carried_folder + loads_report, run_options);
      EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
      EXPECT_EQ(result.value("outside"), "") << result.out;
      EXPECT_EQ(result.value("inside"), "libs/libcarried_only.so,libsqlite3.so.0") << result.out;
      std::string expected = user_value[0] != 0 ? user_value : "(unset)";
      EXPECT_EQ(result.value("search"), expected);
      EXPECT_EQ(result.value("original"), expected);
    }
  }
}

// The carried bytecode is fresh: the files keep the times its header
// records, so Python neither recompiles nor rewrites it.
TEST_F(EmbeddedPython, CarriedBytecodeIsUsedAsItIs) {
  app_.pack_with("app.so", {"--level", "1"});
  RunResult result = run(std::string(find_carried_folder) +
                         "import importlib.util, os, sys\n"
                         "json_module = importlib.util.find_spec('json')\n"
                         "before = os.stat(json_module.cached)\n"
                         "import json\n"
                         "after = os.stat(json_module.cached)\n"
                         "print('cached=' + str(json_module.cached.startswith(folder + '/')))\n"
                         "print('rewritten=' + str((before.st_ino, before.st_mtime_ns) != "
                         "(after.st_ino, after.st_mtime_ns)))\n"
                         "print('loader=' + type(json.__spec__.loader).__name__)\n");
  EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
  EXPECT_EQ(result.value("cached"), "True") << result.out;
  EXPECT_EQ(result.value("rewritten"), "False") << result.out;
  EXPECT_EQ(result.value("loader"), "SourceFileLoader");
}

#endif

}  // namespace
