// The Windows launcher under Wine: a packed executable with a test module and
// its own library, started through a Windows driver that keeps the full
// 32-bit exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "e2e/process_runner.h"
#include "payload/digest.h"
#include "support/payload_builder.h"
#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Where the build put them, or where ONEFILE_TEST_FILES names a copy that an
// ordinary user can reach (tests/wine/as_user.sh).
fs::path test_file(const char* built, const char* copied_name) {
  const char* copies = getenv("ONEFILE_TEST_FILES");
  return copies != nullptr ? fs::path(copies) / copied_name : fs::path(built);
}

const fs::path programs = test_file(WINDOWS_TEST_PROGRAMS, "programs");
// The build's prefix, or the one ONEFILE_WINE_PREFIX names (an ordinary
// user's own: Wine takes only a prefix of the user who runs it).
const fs::path prefix =
    getenv("ONEFILE_WINE_PREFIX") != nullptr ? getenv("ONEFILE_WINE_PREFIX") : WINE_PREFIX;

std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Where a path that Wine names lies on this side.
fs::path unix_path(std::string windows) {
  for (char& c : windows) {
    if (c == '\\') c = '/';
  }
  if (windows.rfind("Z:", 0) == 0) return windows.substr(2);
  if (windows.rfind("C:", 0) == 0) return prefix / "drive_c" / windows.substr(3);
  return windows;
}

RunOptions wine_options() {
  RunOptions options;
  options.environment = {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}};
  return options;
}

// The prefix is made once, by whichever test gets there first.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(prefix.parent_path());
    int lock = open((prefix.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    flock(lock, LOCK_EX);
    if (!fs::exists(prefix / "system.reg")) {
      TempDir work;
      RunResult booted = run_program("/usr/bin/wineboot", {"-i"}, wine_options(), work.path());
      ASSERT_EQ(booted.exit_code(), 0) << booted.err;
    }
    flock(lock, LOCK_UN);
    close(lock);
  }
};

const auto* const wine_prefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

struct WineRun {
  RunResult result;
  uint32_t exit_code;
};

class Wine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_dir());
    fs::create_directories(dir_.path() / "out");
  }

  fs::path app_dir() const { return dir_.path() / "app"; }
  fs::path executable() const { return dir_.path() / "out" / "acme tool.exe"; }

  void pack_with(const std::string& module, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {
        app_dir().string(),    "--module", module, "--target", "windows", "-o",
        executable().string(), "--quiet"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    RunResult packed = pack(arguments, dir_.path());
    ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  }

  void add_probe() {
    fs::copy_file(programs / "app" / "probe.dll", app_dir() / "probe.dll");
    fs::copy_file(programs / "app" / "probedep.dll", app_dir() / "probedep.dll");
  }

  WineRun run(const std::vector<std::string>& arguments, fs::path directory = {},
              const std::map<std::string, std::string>& environment = {}) {
    fs::path code = dir_.path() / "exit-code";
    fs::remove(code);
    std::vector<std::string> driver_arguments = {(programs / "bin" / "driver.exe").string(),
                                                 windows_path(code), windows_path(executable())};
    driver_arguments.insert(driver_arguments.end(), arguments.begin(), arguments.end());
    RunOptions options = wine_options();
    options.directory = directory;
    for (const auto& [name, value] : environment) options.environment[name] = value;
    RunResult result = run_program("/usr/bin/wine", driver_arguments, options, dir_.path());
    EXPECT_EQ(result.exit_code(), 0) << result.err;
    std::string text = read_text(code);
    return {result,
            static_cast<uint32_t>(std::stoul(text.empty() ? "ffffffff" : text, nullptr, 16))};
  }

  TempDir dir_;
};

TEST_F(Wine, RunsTheModuleWithItsArgumentsAndRemovesTheDirectory) {
  add_probe();
  pack_with("probe.dll");
  const std::vector<std::string> arguments = {
      "args", "a b", "", "\"quoted\"", "trailing\\", "back\\\\slashes", "K\xc3\xa4se", "tab\there"};
  WineRun run = this->run(arguments);
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  std::vector<std::string> expected = {hex_of(windows_path(executable()))};
  for (const std::string& argument : arguments) expected.push_back(hex_of(argument));
  EXPECT_EQ(run.result.values("arg"), expected);
  EXPECT_EQ(run.result.value("VARNEK_ONEFILE_DIRECTORY"), windows_path(executable().parent_path()));
  EXPECT_EQ(run.result.value("VARNEK_ORIGINAL_ARGV0"), windows_path(executable()));
  std::string module = run.result.value("module");
  EXPECT_NE(module.find("\\onefile_"), std::string::npos) << module;
  EXPECT_FALSE(fs::exists(unix_path(module).parent_path())) << module;
}

TEST_F(Wine, ExitCodesKeepAllTheirBits) {
  add_probe();
  pack_with("probe.dll");
  for (uint32_t code : {0u, 1u, 2u, 259u, 0xC0000005u, 0xFFFFFFFFu}) {
    EXPECT_EQ(run({"exit", std::to_string(code)}).exit_code, code);
  }
}

TEST_F(Wine, ModuleFindsItsOwnLibraryAndNoDecoy) {
  add_probe();
  pack_with("probe.dll");
  fs::path current = dir_.path() / "current";
  fs::create_directories(current);
  fs::copy_file(programs / "decoy" / "probedep.dll", current / "probedep.dll");
  fs::copy_file(programs / "decoy" / "probedep.dll", executable().parent_path() / "probedep.dll");
  WineRun run = this->run({"args"}, current);
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_EQ(run.result.value("dependency"), "packed");
}

// Argument 0 becomes the full path: a command line that no longer fits the
// system's limit is refused with a message before anything is unpacked.
TEST_F(Wine, CommandLineBeyondTheSystemsLimitIsRefusedBeforeUnpacking) {
  add_probe();
  pack_with("probe.dll");
  fs::path temp = dir_.path() / "temp";
  fs::create_directories(temp);
  std::map<std::string, std::string> environment = {{"ONEFILE_DRIVER_ARGV0", "a"},
                                                    {"ONEFILE_DRIVER_TEMP", windows_path(temp)}};
  WineRun fits = run({"args"}, {}, environment);
  EXPECT_EQ(fits.exit_code, 0u) << fits.result.err;
  EXPECT_EQ(fits.result.value("module").rfind(windows_path(temp) + "\\onefile_", 0), 0u)
      << fits.result.out;
  environment["ONEFILE_DRIVER_LONG"] = "32740";  // fits behind "a args", not behind the full path
  WineRun run = this->run({"args"}, {}, environment);
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.result.err.rfind("Error, couldn't launch child ([Error 206] ", 0), 0u)
      << run.result.err;
  EXPECT_EQ(run.result.out, "");
  EXPECT_TRUE(fs::is_empty(temp));
}

// Libraries planted beside the executable under system libraries' names
// never load: the launcher imports kernel32 alone and loads the rest from
// the system folder.
TEST_F(Wine, LibrariesBesideTheExecutableNeverLoad) {
  add_probe();
  pack_with("probe.dll");
  for (const char* name : {"shcore.dll", "version.dll"}) {
    fs::copy_file(programs / "planted" / name, executable().parent_path() / name);
  }
  fs::path marks = dir_.path() / "marks";
  fs::create_directories(marks);
  WineRun run = this->run({"exit", "0"}, {}, {{"ONEFILE_PLANTED", windows_path(marks)}});
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_TRUE(fs::is_empty(marks)) << fs::directory_iterator(marks)->path();
}

// An ordinary console program packed with the exec adapter gets the
// arguments as the user gave them (blanks, quotes, an empty one) and its
// exit code is the run's.
TEST_F(Wine, ExecAdapterRunsAConsoleProgram) {
  fs::copy_file(programs / "console" / "console.exe", app_dir() / "console.exe");
  RunResult packed = pack({app_dir().string(), "--exec", "console.exe", "--target", "windows", "-o",
                           executable().string(), "--quiet"},
                          dir_.path());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  const std::vector<std::string> arguments = {"a b", "", "\"quoted\"", "back\\slash\\",
                                              "K\xc3\xa4se"};
  WineRun run = this->run(arguments);
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  std::vector<std::string> expected;
  for (const std::string& argument : arguments) expected.push_back(hex_of(argument));
  EXPECT_EQ(run.result.values("arg"), expected) << run.result.out;
  EXPECT_EQ(this->run({"exit", "259"}).exit_code, 259u);
}

// A library the application loads at run time by bare name is the carried
// one, never one beside the launcher, in the current folder or on PATH; and
// without decoys it is found too.
TEST_F(Wine, LibraryLoadedByBareNameIsTheCarriedOne) {
  add_probe();
  fs::copy_file(programs / "plugin" / "plug.dll", app_dir() / "plug.dll");
  pack_with("probe.dll");
  WineRun plain = run({"load-plug"});
  EXPECT_EQ(plain.exit_code, 0u) << plain.result.err;
  EXPECT_EQ(plain.result.value("plug"), "packed");

  fs::path current = dir_.path() / "current";
  fs::path on_path = dir_.path() / "on-path";
  for (const fs::path& folder : {current, on_path, executable().parent_path()}) {
    fs::create_directories(folder);
    fs::copy_file(programs / "decoy" / "plug.dll", folder / "plug.dll",
                  fs::copy_options::overwrite_existing);
  }
  WineRun decoyed = run({"load-plug"}, current, {{"ONEFILE_DRIVER_PATH", windows_path(on_path)}});
  EXPECT_EQ(decoyed.exit_code, 0u) << decoyed.result.err;
  EXPECT_EQ(decoyed.result.value("plug"), "packed");
}

// A crafted payload with names Windows cannot hold, or that it would open as
// a device, is refused before anything is made for them.
TEST_F(Wine, NamesWindowsCannotHoldAreRefusedByTheLauncher) {
  add_probe();
  std::string filler(300000, '\0');
  unsigned seed = 7;
  for (char& c : filler) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  write_text(app_dir() / "filler", filler);
  fs::path payload = dir_.path() / "payload";
  pack_with("probe.dll", {"--write-payload", payload.string()});
  const std::string image = read_text(executable());
  const std::string block = read_text(payload);
  size_t start = image.find(block);
  ASSERT_NE(start, std::string::npos);
  std::string module = read_text(app_dir() / "probe.dll");
  std::string dependency = read_text(app_dir() / "probedep.dll");
  fs::path temp = dir_.path() / "temp";
  fs::create_directories(temp);
  // The last ones name an entry twice: exactly, and but for letter case
  // (the module itself would be written over).
  for (const char16_t* name : {u"AUX.dll", u"COM1", u"nul.txt", u"q?.txt", u"a:stream", u"trail.",
                               u"trail ", u"sub\\CON", u"probedep.dll", u"PROBE.DLL"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    Bytes crafted = make_payload_block(
        compress_frame(make_archive({{u"probe.dll", Bytes(module.begin(), module.end())},
                                     {u"probedep.dll", Bytes(dependency.begin(), dependency.end())},
                                     {name, bytes_of("hostile")}})));
    ASSERT_LE(crafted.size(), block.size());
    std::string changed = image;
    replace_payload_block(changed, start, block.size(), crafted);
    write_text(executable(), changed);
    WineRun run = this->run({"args"}, {}, {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}});
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.result.out, "Error, couldn't decode attached data.\n");
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

// A temp folder longer than MAX_PATH, where the system's own answer stops:
// the run unpacks there and removes its folder. (Wine hands paths to Linux,
// whose limit is 4096 bytes for the whole path, so the longest tried stays
// below it with the folder and its files.)
TEST_F(Wine, LongTempFolderIsUsed) {
  add_probe();
  pack_with("probe.dll");
  for (size_t length : {300u, 3000u}) {
    SCOPED_TRACE(length);
    fs::path temp = dir_.path() / "long";
    while (windows_path(temp).size() < length) temp /= std::string(40, 't');
    fs::create_directories(temp);
    WineRun run = this->run({"args"}, {}, {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}});
    EXPECT_EQ(run.exit_code, 0u) << run.result.err;
    EXPECT_EQ(run.result.value("module").rfind(windows_path(temp) + "\\onefile_", 0), 0u)
        << run.result.out;
    EXPECT_TRUE(fs::is_empty(temp));
    fs::remove_all(dir_.path() / "long");
  }
}

// TEMP in each form Windows takes: the run's folder goes with the run and
// nothing piles up (a folder of a run that was killed goes with the next).
TEST_F(Wine, TempInEveryFormLeavesNothing) {
  add_probe();
  pack_with("probe.dll");
  fs::path temp = dir_.path() / "t";
  fs::create_directories(temp);
  std::string forward = windows_path(temp);
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  const std::string forms[] = {"\\\\?\\" + windows_path(temp), windows_path(temp) + "\\", forward,
                               "t"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    for (int i = 0; i < 3; ++i) {
      WineRun run = this->run({"args"}, dir_.path(), {{"ONEFILE_DRIVER_TEMP", form}});
      EXPECT_EQ(run.exit_code, 0u) << run.result.err;
    }
    EXPECT_TRUE(fs::is_empty(temp)) << form;
  }
}

// The clean-up removes paths longer than MAX_PATH, read-only entries, and a
// link to a folder outside as a link: the folder it points to stays.
TEST_F(Wine, CleanUpRemovesDeepReadOnlyTreesAndNeverEntersALink) {
  add_probe();
  fs::path deep = app_dir();
  while (deep.string().size() < dir_.path().string().size() + 320) deep /= std::string(50, 'd');
  write_text(deep / "file.txt", "deep");
  pack_with("probe.dll");
  fs::path outside = dir_.path() / "outside";
  write_text(outside / "keep.txt", "mine");
  write_text(dir_.path() / "notes.txt", "notes");
  fs::path temp = dir_.path() / "temp";
  fs::create_directories(temp);
  WineRun run =
      this->run({"leave-tree", windows_path(outside), windows_path(dir_.path() / "notes.txt")}, {},
                {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}});
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_EQ(run.result.value("file-link"), "made");
  EXPECT_EQ(read_text(dir_.path() / "notes.txt"), "notes");
  std::string module = run.result.value("module");
  EXPECT_GT(module.size() - std::string("probe.dll").size() + 330, 300u);
  EXPECT_TRUE(fs::is_empty(temp)) << run.result.out;
  EXPECT_EQ(read_text(outside / "keep.txt"), "mine");
}

// A byte changed in the payload, or a bit in what the packer fixed beside
// it (the block's length, the template), is found before anything is
// unpacked; so is a file cut inside its payload.
TEST_F(Wine, DamagedExecutableIsRefusedBeforeUnpacking) {
  add_probe();
  fs::path payload = dir_.path() / "payload";
  pack_with("probe.dll", {"--write-payload", payload.string()});
  const std::string packed = read_text(executable());
  std::string block = read_text(payload);
  size_t start = packed.find(block);
  ASSERT_NE(start, std::string::npos);
  std::string digest(8, '\0');
  uint64_t value = ZSTD_XXH64(block.data(), block.size(), payload_digest_seed);
  for (int i = 0; i < 8; ++i) digest[i] = static_cast<char>(value >> (8 * i));
  size_t record = packed.find(digest) - 8;  // the block's length comes first
  ASSERT_LT(record, packed.size());
  struct Damage {
    const char* what;
    size_t at;
    unsigned char bit;  // 0: the file is cut at "at"
  };
  const Damage damages[] = {{"payload byte", start + 1000, 0x20},
                            {"length, bit 3", record, 0x08},
                            {"length, bit 30", record + 3, 0x40},
                            {"template", record + 44, 0x04},
                            {"cut inside the payload", start + block.size() / 2, 0}};
  fs::path temp = dir_.path() / "temp";
  fs::create_directories(temp);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string image = packed;
    if (damage.bit != 0) {
      image[damage.at] = static_cast<char>(image[damage.at] ^ damage.bit);
    } else {
      image.resize(damage.at);
    }
    write_text(executable(), image);
    if (damage.bit == 0) {
      // The system refuses to load an image cut short: nothing runs.
      RunOptions options = wine_options();
      options.environment["TEMP"] = options.environment["TMP"] = windows_path(temp);
      RunResult started =
          run_program("/usr/bin/wine", {executable().string(), "args"}, options, dir_.path());
      EXPECT_NE(started.exit_code(), 0);
      EXPECT_EQ(started.out.find("module="), std::string::npos) << started.out;
    } else {
      WineRun run = this->run({"args"}, {}, {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}});
      EXPECT_EQ(run.exit_code, 2u);
      EXPECT_EQ(run.result.out, "Error, couldn't decode attached data.\n");
    }
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

TEST_F(Wine, ModuleErrors) {
  fs::copy_file(programs / "other" / "no_entry.dll", app_dir() / "no_entry.dll");
  pack_with("no_entry.dll", {"--no-module-check"});
  WineRun run = this->run({});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.result.out, "Error, DLL entry point not found.\n");

  fs::remove(app_dir() / "no_entry.dll");
  write_text(app_dir() / "broken.dll", "not a module");
  pack_with("broken.dll", {"--no-module-check"});
  run = this->run({});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.result.err.rfind("Error, load DLL. ([Error 193] ", 0), 0u) << run.result.err;

  // A library the module needs and the executable does not carry: the
  // packer names it, and, packed anyway, so does the launcher.
  fs::remove(app_dir() / "broken.dll");
  fs::copy_file(programs / "app" / "probe.dll", app_dir() / "probe.dll");
  RunResult refused = pack({app_dir().string(), "--module", "probe.dll", "--target", "windows",
                            "-o", executable().string()},
                           dir_.path());
  EXPECT_EQ(refused.exit_code(), 1);
  EXPECT_NE(refused.err.find("probedep.dll (imported by 'probe.dll') is not found"),
            std::string::npos)
      << refused.err;
  pack_with("probe.dll", {"--allow-missing"});
  run = this->run({"args"});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.result.err.rfind("Error, load DLL. ([Error 126] probedep.dll: ", 0), 0u)
      << run.result.err;
  EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1) << run.result.err;
}

// A C++ DLL built with mingw-w64's runtime as DLLs, packed alone: the packer
// carries libstdc++-6.dll and libgcc_s_seh-1.dll from the toolchain, and it
// runs in a new prefix, where neither is installed.
TEST_F(Wine, CxxModulePackedAloneRunsInAFreshPrefix) {
  fs::copy_file(programs / "cxx" / "cxx_module.dll", app_dir() / "cxx_module.dll");
  RunResult packed = pack({app_dir().string(), "--module", "cxx_module.dll", "--target", "windows",
                           "-o", executable().string()},
                          dir_.path());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  EXPECT_NE(packed.err.find("carried libgcc_s_seh-1.dll, libstdc++-6.dll from the toolchain"),
            std::string::npos)
      << packed.err;
  fs::path fresh = dir_.path() / "fresh-prefix";
  RunOptions options = wine_options();
  options.environment["WINEPREFIX"] = fresh.string();
  RunResult booted = run_program("/usr/bin/wineboot", {"-i"}, options, dir_.path());
  ASSERT_EQ(booted.exit_code(), 0) << booted.err;
  WineRun run = this->run({"one"}, {}, {{"WINEPREFIX", fresh.string()}});
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  // Written in the C runtime's text mode: the line ends with "\r\n".
  EXPECT_EQ(run.result.value("cxx"), "caught across the runtime, 2 arguments\r");
}

TEST_F(Wine, CtrlCBelongsToTheApplicationAndTheLauncherWaitsForIt) {
  add_probe();
  pack_with("probe.dll");
  fs::path ready = dir_.path() / "ready";
  fs::path output = dir_.path() / "run-output";
  // A console event reaches the launcher through a pseudo-terminal; script(1)
  // gives it one and passes Ctrl-C (\003) typed on its input on to it. It
  // runs the command through $SHELL; "exec" keeps any shell from standing
  // between the terminal and Wine, where the interrupt would end the shell.
  std::string command = "exec wine '" + executable().string() + "' ignore-ctrl-c '" +
                        windows_path(ready) + "' 3000 5 > '" + output.string() + "'";
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  RunOptions options = wine_options();
  pid_t script = 0;
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> texts = {"script", "-qec", command, "/dev/null"};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::string prefix_setting = "WINEPREFIX=" + prefix.string();
    std::string debug_setting = "WINEDEBUG=-all";
    std::string shell_setting = "SHELL=/bin/sh";
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::strncmp(*entry, "SHELL=", 6) != 0) envp.push_back(*entry);
    envp.push_back(shell_setting.data());
    envp.push_back(prefix_setting.data());
    envp.push_back(debug_setting.data());
    envp.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&script, "/usr/bin/script", &actions, nullptr, argv.data(), envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
  }
  close(input[0]);
  for (int i = 0; i < 600 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(ready));
  auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(write(input[1], "\003", 1), 1);
  int status = 0;
  waitpid(script, &status, 0);
  auto waited = std::chrono::steady_clock::now() - sent;
  close(input[1]);

  RunResult result{0, read_text(output), ""};
  std::string module = result.value("module");
  ASSERT_NE(module.find("\\onefile_"), std::string::npos) << result.out;
  // The application decided: it went on and ended with its own code, and
  // the launcher waited for it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5)
      << "status " << status << " after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
      << " ms; the run printed:\n"
      << result.out;
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(unix_path(module).parent_path())) << module;
}

// A folder of this test's own at the root of the prefix's drive C, which
// lies outside the user's profile and belongs to the user.
struct DriveFolder {
  fs::path path;
  DriveFolder() {
    std::string name = "onefile-test-XXXXXX";
    fs::create_directories(prefix / "drive_c");
    std::string pattern = (prefix / "drive_c" / name).string();
    path = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    chmod(path.c_str(), 0755);
  }
  ~DriveFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string windows() const { return "C:\\" + path.filename().string(); }
};

// A kept folder: the first run unpacks it, the second starts from it as it
// stands, and two first runs at once both succeed with one folder left.
TEST_F(Wine, KeptFolderIsMadeOnceAndUsedByTheNextStart) {
  add_probe();
  std::string large(8 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_text(app_dir() / "large.bin", large);
  pack_with("probe.dll", {"--unpack-dir", "{TEMP}\\acme\\{VERSION}", "--level", "1"});
  // A temp folder on drive C, whose levels are the user's own: one outside
  // the profile has each level examined.
  DriveFolder drive;
  fs::path temp = drive.path / "temp";
  fs::create_directories(temp);
  fs::path container = temp / "acme" / "1.0.50.0";

  // Two first runs at once, each through the driver with its own exit code.
  std::vector<std::pair<pid_t, fs::path>> runs;
  for (int i = 0; i < 2; ++i) {
    fs::path code = dir_.path() / ("code-" + std::to_string(i));
    RunOptions options = wine_options();
    options.environment["ONEFILE_DRIVER_TEMP"] = drive.windows() + "\\temp";
    fs::create_directories(dir_.path() / ("run-" + std::to_string(i)));
    runs.emplace_back(start_program("/usr/bin/wine", "wine",
                                    {(programs / "bin" / "driver.exe").string(), windows_path(code),
                                     windows_path(executable()), "exit", "0"},
                                    options, dir_.path() / ("run-" + std::to_string(i))),
                      code);
  }
  std::set<std::string> modules;
  for (int i = 0; i < 2; ++i) {
    RunResult result = wait_for(runs[i].first, dir_.path() / ("run-" + std::to_string(i)));
    EXPECT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_EQ(std::stoul(read_text(runs[i].second), nullptr, 16), 0u) << result.out << result.err;
    modules.insert(result.value("module"));
  }
  ASSERT_EQ(modules.size(), 1u);
  fs::path folder = unix_path(*modules.begin()).parent_path();
  EXPECT_EQ(folder.parent_path(), container);
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(container)) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<fs::path>{folder});

  // The next start writes nothing: every file keeps its inode and change time.
  auto stamps = [&folder] {
    std::map<std::string, std::pair<ino_t, long>> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat status;
      stat(entry.path().c_str(), &status);
      found[entry.path().string()] = {status.st_ino, status.st_ctim.tv_nsec + status.st_ctime};
    }
    return found;
  };
  auto before = stamps();
  WineRun second = run({"exit", "3"}, {}, {{"ONEFILE_DRIVER_TEMP", drive.windows() + "\\temp"}});
  EXPECT_EQ(second.exit_code, 3u) << second.result.err;
  EXPECT_EQ(second.result.value("module"), *modules.begin());
  EXPECT_TRUE(stamps() == before);
  EXPECT_EQ(fs::file_size(folder / "large.bin"), large.size());

  // A file a temp cleaner removed is found by the next start, which unpacks
  // the build again in the folder's place.
  fs::remove(folder / "large.bin");
  WineRun repaired = run({"exit", "0"}, {}, {{"ONEFILE_DRIVER_TEMP", drive.windows() + "\\temp"}});
  EXPECT_EQ(repaired.exit_code, 0u) << repaired.result.err;
  std::string module = *modules.begin();
  EXPECT_EQ(repaired.result.err,
            "repaired damaged folder '" + module.substr(0, module.rfind('\\')) + "'\n");
  EXPECT_EQ(read_text(folder / "large.bin"), large);
  entries.clear();
  for (const auto& entry : fs::directory_iterator(container)) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<fs::path>{folder});
}

// Outside the user's profile a kept folder's path is used only when nobody
// else may rename, replace or change any of its levels.
TEST_F(Wine, KeptFolderOutsideTheProfileNeedsLevelsOnlyTheUserMayChange) {
  add_probe();
  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());
  pack_with("probe.dll", {"--unpack-dir", drive.windows() + "\\acme\\{VERSION}"});
  struct Case {
    const char* name;
    mode_t mode;
    bool others_own;
    bool runs;
  };
  const Case cases[] = {{"own 0755", 0755, false, true},
                        {"open to all", 0777, false, false},
                        {"another user's", 0755, true, false}};
  for (const Case& level : cases) {
    SCOPED_TRACE(level.name);
    if (level.others_own && geteuid() != 0) {
      std::cout << "SKIP " << level.name << ": needs root to give a folder to another user\n";
      continue;
    }
    fs::path acme = drive.path / "acme";
    fs::remove_all(acme);
    fs::create_directory(acme);
    ASSERT_EQ(chmod(acme.c_str(), level.mode), 0);
    if (level.others_own) {
      ASSERT_EQ(chown(acme.c_str(), 65534, 65534), 0);
    }
    WineRun run = this->run({"exit", "4"});
    std::string said = run.result.out + run.result.err;
    if (level.runs) {
      EXPECT_EQ(run.exit_code, 4u) << said;
      EXPECT_EQ(run.result.value("module").rfind(drive.windows() + "\\acme\\", 0), 0u) << said;
    } else {
      EXPECT_EQ(run.exit_code, 2u) << said;
      EXPECT_EQ(said, "Error, failed to open '" + drive.windows() + "\\acme' for writing.\n");
      EXPECT_TRUE(fs::is_empty(acme));
    }
  }
}

// A folder that some process still holds is never swept, even when the
// launcher that made it is gone (a child ended from outside may still run
// from it); once let go, the next start removes it.
TEST_F(Wine, StartLeavesAFolderSomeProcessHolds) {
  add_probe();
  pack_with("probe.dll");
  fs::path temp = dir_.path() / "temp";
  fs::path held = temp / "onefile_65000_000001_AAAAAAAAAAA";
  write_text(held / "sub" / "file", "in use");
  fs::path ready = dir_.path() / "ready";
  fs::path code = dir_.path() / "holder-code";
  fs::create_directories(dir_.path() / "holder");
  pid_t holder = start_program(
      "/usr/bin/wine", "wine",
      {(programs / "bin" / "driver.exe").string(), windows_path(code), windows_path(executable()),
       "hold", windows_path(held), windows_path(ready), "8000"},
      wine_options(), dir_.path() / "holder");
  for (int i = 0; i < 600 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(ready));

  std::map<std::string, std::string> environment = {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}};
  WineRun meanwhile = this->run({"exit", "0"}, {}, environment);
  EXPECT_EQ(meanwhile.exit_code, 0u) << meanwhile.result.err;
  EXPECT_EQ(read_text(held / "sub" / "file"), "in use");

  RunResult held_run = wait_for(holder, dir_.path() / "holder");
  EXPECT_EQ(held_run.value("held"), "yes") << held_run.out << held_run.err;
  WineRun after = this->run({"exit", "0"}, {}, environment);
  EXPECT_EQ(after.exit_code, 0u) << after.result.err;
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::is_empty(temp));
}

// Authenticode signing appends a certificate table and changes the header
// fields it covers; the payload lives in read-only data, under the signature.
TEST_F(Wine, SignedExecutableVerifiesRunsAndIsListed) {
  add_probe();
  pack_with("probe.dll");
  fs::path key = dir_.path() / "key.pem";
  fs::path certificate = dir_.path() / "certificate.pem";
  RunResult made = run_program("/usr/bin/openssl",
                               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                key.string(), "-out", certificate.string(), "-days", "2", "-subj",
                                "/CN=onefile test", "-addext", "extendedKeyUsage=codeSigning"},
                               {}, dir_.path());
  ASSERT_EQ(made.exit_code(), 0) << made.err;
  fs::path unsigned_copy = dir_.path() / "unsigned.exe";
  fs::rename(executable(), unsigned_copy);
  RunResult signed_result =
      run_program("/usr/bin/osslsigncode",
                  {"sign", "-certs", certificate.string(), "-key", key.string(), "-n", "acme tool",
                   "-in", unsigned_copy.string(), "-out", executable().string()},
                  {}, dir_.path());
  ASSERT_EQ(signed_result.exit_code(), 0) << signed_result.out << signed_result.err;
  RunResult verified = run_program(
      "/usr/bin/osslsigncode",
      {"verify", "-CAfile", certificate.string(), "-in", executable().string()}, {}, dir_.path());
  EXPECT_EQ(verified.exit_code(), 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("Signature verification: ok"), std::string::npos) << verified.out;

  WineRun run = this->run({"exit", "6"});
  EXPECT_EQ(run.exit_code, 6u) << run.result.err;
  EXPECT_NE(run.result.value("module").find("\\probe.dll"), std::string::npos);
  RunResult listed = pack({"--list", executable().string()}, dir_.path());
  EXPECT_EQ(listed.exit_code(), 0) << listed.err;
  EXPECT_NE(listed.out.find("  probe.dll\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("probe.dll"), listed.out.find("  probe.dll\n") + 2);  // first
}

// A folder per run below levels that do not exist yet: they are made.
TEST_F(Wine, PerRunFolderBelowMissingLevelsHasThemMade) {
  add_probe();
  pack_with("probe.dll", {"--unpack-dir", "{TEMP}\\sub\\deeper\\run_{PID}_{RANDOM}"});
  fs::path temp = dir_.path() / "temp";
  fs::create_directories(temp);
  WineRun run = this->run({"args"}, {}, {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}});
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_EQ(run.result.value("module").rfind(windows_path(temp / "sub" / "deeper") + "\\run_", 0),
            0u)
      << run.result.out;
  EXPECT_TRUE(fs::is_empty(temp / "sub" / "deeper"));
}

// A folder that a launcher ended from outside left in the temp folder goes
// with the next start, links in it as links: the file and the folder they
// point to stay.
TEST_F(Wine, StartRemovesFoldersOfLaunchersThatAreGone) {
  add_probe();
  pack_with("probe.dll");
  fs::path temp = dir_.path() / "temp";
  fs::path gone = temp / "onefile_65000_000001_AAAAAAAAAAA";
  write_text(gone / "sub" / "file", "left");
  write_text(dir_.path() / "notes.txt", "notes");
  write_text(dir_.path() / "folder" / "inner.txt", "inner");
  fs::create_symlink(dir_.path() / "notes.txt", gone / "notes.txt");
  fs::create_symlink(dir_.path() / "notes.txt", gone / "sub" / "deeper.txt");
  fs::create_directory_symlink(dir_.path() / "folder", gone / "folder");
  std::map<std::string, std::string> environment = {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}};
  WineRun run = this->run({"exit", "0"}, {}, environment);
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(read_text(dir_.path() / "notes.txt"), "notes");
  EXPECT_EQ(read_text(dir_.path() / "folder" / "inner.txt"), "inner");
}

// In a shared temp folder, another user's leftover is never touched, even
// one that everybody may write to.
TEST_F(Wine, StartLeavesAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  add_probe();
  pack_with("probe.dll");
  fs::path temp = dir_.path() / "shared";
  fs::path theirs = temp / "onefile_65000_000001_AAAAAAAAAAA";
  write_text(theirs / "file", "theirs");
  fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(theirs, fs::perms::all);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((theirs / "file").c_str(), 65534, 65534), 0);
  WineRun run = this->run({"exit", "0"}, {}, {{"ONEFILE_DRIVER_TEMP", windows_path(temp)}});
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_EQ(read_text(theirs / "file"), "theirs");
}

// A process the application starts outside the launcher's job on purpose
// (an updater, a relaunch) runs on after the run has ended.
TEST_F(Wine, ApplicationMayStartAProcessOutsideTheJob) {
  add_probe();
  pack_with("probe.dll");
  fs::path ready = dir_.path() / "relaunched";
  WineRun run = this->run({"relaunch", windows_path(ready)});
  EXPECT_EQ(run.exit_code, 0u) << run.result.err;
  EXPECT_EQ(run.result.value("relaunched"), "yes");
  for (int i = 0; i < 300 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fs::exists(ready));
}

// Ended from outside (a task manager), the launcher takes the application
// with it: the job it put the child in ends with its last handle.
TEST_F(Wine, ApplicationEndsWhenTheLauncherIsTerminated) {
  add_probe();
  pack_with("probe.dll");
  fs::path ready = dir_.path() / "ready";
  WineRun run =
      this->run({"wait", windows_path(ready)}, {}, {{"ONEFILE_DRIVER_KILL", windows_path(ready)}});
  EXPECT_EQ(run.exit_code, 0u) << "1: the application still runs; 2: it was not found";
}

TEST_F(Wine, HeadersImportsAndResourcesAreAsTheLauncherCarriesThem) {
  add_probe();
  // Pictures that are not square and not one of the sizes: they are scaled.
  for (std::string icon : {"icon.png", "icon.ico"}) {
    SCOPED_TRACE(icon);
    std::vector<std::string> drawing = {test_file(MAKE_PNG, "make_png.py").string(),
                                        (dir_.path() / icon).string(), "300", "200"};
    if (icon == "icon.ico") drawing.push_back("--ico");
    RunResult drawn = run_program("/usr/bin/python3", drawing, {}, dir_.path());
    ASSERT_EQ(drawn.exit_code(), 0) << drawn.err;
    pack_with("probe.dll", {"--company", "Acme Corp", "--product", "Acme Tool", "--version",
                            "1.0.50.0", "--icon", (dir_.path() / icon).string()});
    RunResult checked =
        run_program("/usr/bin/python3",
                    {test_file(CHECK_PE_METADATA, "check_pe_metadata.py").string(),
                     executable().string(), "Acme Corp", "Acme Tool", "1.0.50.0", "acme tool.exe"},
                    {}, dir_.path());
    EXPECT_EQ(checked.exit_code(), 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, "ok\n");
  }
}

}  // namespace
