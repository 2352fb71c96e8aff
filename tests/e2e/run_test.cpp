// Running the application: arguments, exit codes, hand-over variables,
// nested launches and the module errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

class Run : public PackedProbe {};

// A numeric user id without a passwd entry, started with an environment that
// holds TMPDIR alone (a sandbox, an env -i wrapper): nothing needs a HOME.
TEST_F(Run, UserWithoutHomeOrPasswdEntryRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user id without a passwd entry";
  char pattern[] = "/tmp/onefile-no-home-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path shared = pattern;
  constexpr auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(shared, readable);
  fs::create_directories(shared / "tmp");
  ASSERT_EQ(chown((shared / "tmp").c_str(), 424242, 424242), 0);
  fs::copy_file(app_.executable(), shared / "app");
  fs::permissions(shared / "app", readable);
  RunResult result =
      run_program("/usr/bin/env",
                  {"-i", "TMPDIR=" + (shared / "tmp").string(), "ASAN_OPTIONS=detect_leaks=0",
                   "/usr/bin/setpriv", "--reuid=424242", "--regid=424242", "--clear-groups",
                   (shared / "app").string(), "exit", "7"},
                  {}, app_.work());
  EXPECT_EQ(result.exit_code(), 7) << result.err;
  EXPECT_TRUE(fs::is_empty(shared / "tmp"));
  fs::remove_all(shared);
}

// {PROGRAM_DIR} is the folder of the launcher's own file, the same for the
// parent and the child however the user starts it: by full path, through a
// link (the file it leads to), by bare name from PATH; never the current
// folder, which stays as it was.
TEST(ProgramKeys, NameTheLaunchersOwnFolderHoweverItIsStarted) {
  for (const char* unpack_dir : {"{PROGRAM_DIR}/.run_{PID}_{RANDOM}", "{PROGRAM_DIR}/.kept"}) {
    SCOPED_TRACE(unpack_dir);
    PackedApp app;
    app.pack_probe({"--unpack-dir", unpack_dir, "--level", "1"});
    fs::path bin = app.work() / "bin";
    fs::path links = app.work() / "links";
    fs::path elsewhere = app.work() / "elsewhere";
    for (const fs::path& folder : {bin, links, elsewhere}) fs::create_directories(folder);
    fs::copy_file(app.executable(), bin / "tool");
    fs::create_symlink("../bin/tool", links / "tool-link");
    const std::vector<std::string> starts = {(bin / "tool").string(),
                                             (links / "tool-link").string(), "tool"};
    for (const std::string& start : starts) {
      SCOPED_TRACE(start);
      RunOptions options;
      options.directory = elsewhere;
      options.environment["PATH"] = bin.string() + ":/usr/bin:/bin";
      RunResult result =
          run_program("/bin/sh", {"-c", "exec \"$0\" args", start}, options, app.work());
      EXPECT_EQ(result.exit_code(), 0) << result.err;
      EXPECT_EQ(result.value("module").rfind((bin / ".").string(), 0), 0u) << result.out;
      EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(bin)) left += entry.path() != bin / "tool";
    EXPECT_EQ(left, std::string(unpack_dir).find(".kept") != std::string::npos ? 1u : 0u);
  }
}

TEST_F(Run, ArgumentsArriveUnchangedWithTheFullPathAsArgumentZero) {
  const std::vector<std::string> arguments = {
      "args",
      "a b",
      "tab\there",
      "\"quoted\"",
      "back\\\\slashes\\\\\\",
      "trailing\\",
      "",
      "",
      "K\xc3\xa4se \xf0\x9f\x98\x80",
      "x\\\"y",
      " ",
      "--exit",
  };
  RunResult result = app_.run(arguments);
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  std::vector<std::string> expected{hex_of(app_.executable().string())};
  for (const std::string& argument : arguments) expected.push_back(hex_of(argument));
  EXPECT_EQ(result.values("arg"), expected);
  EXPECT_EQ(result.value("VARNEK_ONEFILE_DIRECTORY"), app_.executable().parent_path().string());
  EXPECT_EQ(result.value("VARNEK_ORIGINAL_ARGV0"), app_.executable().string());
}

TEST_F(Run, RelativeInvocationIsKeptForTheApplication) {
  RunOptions options;
  options.directory = app_.executable().parent_path();
  options.environment["TMPDIR"] = app_.temp().string();
  RunResult result =
      wait_for(start_program(app_.executable(), "./packed app", {"info"}, options, app_.work()),
               app_.work());
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.value("VARNEK_ORIGINAL_ARGV0"), "./packed app");
  EXPECT_EQ(result.values("arg").front(), hex_of(app_.executable().string()));
}

TEST_F(Run, ExitCodesPassThrough) {
  for (int code : {0, 1, 2, 7, 200, 255}) {
    EXPECT_EQ(app_.run({"exit", std::to_string(code)}).exit_code(), code);
  }
  EXPECT_EQ(app_.run({"exit", "-1"}).exit_code(), 255);  // 0xFFFFFFFF, as a POSIX status
  EXPECT_TRUE(app_.temp_entries().empty());
}

TEST_F(Run, LauncherStartedFromTheApplicationRunsItFromTheSameDirectory) {
  RunResult result = app_.run({"nested"});
  EXPECT_EQ(result.exit_code(), 5) << result.err;
  std::vector<std::string> modules = result.values("module");
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0], modules[1]);
  std::vector<std::string> argv0 = result.values("VARNEK_ONEFILE_PARENT");
  EXPECT_EQ(argv0[0], argv0[1]);
  EXPECT_TRUE(app_.temp_entries().empty());
}

TEST_F(Run, ChildWhoseModuleIsMissingReportsTheLoadError) {
  // A live parent, then a process that is handed its marker with parts that
  // name no unpacked directory: it takes the child role and finds nothing.
  fs::path ready = app_.work() / "ready";
  pid_t parent = app_.start({"wait", ready.string()});
  while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RunOptions options;
  options.environment = {{"VARNEK_ONEFILE_PARENT", std::to_string(parent)},
                         {"VARNEK_ONEFILE_TIME_US", "000001"},
                         {"VARNEK_ONEFILE_RANDOM", "AAAAAAAAAAA"}};
  fs::path other_work = app_.work() / "other";
  fs::create_directories(other_work);
  options.environment["TMPDIR"] = app_.temp().string();
  RunResult child = run_program(app_.executable(), {"info"}, options, other_work);
  kill(parent, SIGTERM);
  wait_for(parent, app_.work());
  EXPECT_EQ(child.exit_code(), 2);
  EXPECT_EQ(child.out, "");
  EXPECT_TRUE(child.err.rfind("Error, load DLL. ([Error 2] ", 0) == 0) << child.err;
  EXPECT_TRUE(app_.temp_entries().empty());
}

// A hostile application: links to a folder and a file outside, a read-only
// folder with a read-only file, and a file another process keeps open (which
// keeps the folder until it ends; the next start removes it then).
TEST_F(Run, RemovalNeverFollowsLinksOutOfTheDirectory) {
  fs::path outside = app_.work() / "users files";
  write_text(outside / "keep.txt", "mine");
  write_text(app_.work() / "single.txt", "mine too");
  RunResult result =
      app_.run({"leave-links", outside.string(), (app_.work() / "single.txt").string()});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  for (int i = 0; i < 100 && !app_.temp_entries().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app_.run({"exit", "0"});
  }
  EXPECT_TRUE(app_.temp_entries().empty());
  EXPECT_EQ(read_text(outside / "keep.txt"), "mine");
  EXPECT_EQ(read_text(app_.work() / "single.txt"), "mine too");
}

class ModuleErrors : public ::testing::Test {
 protected:
  PackedApp app_;
};

TEST_F(ModuleErrors, ModuleWithoutRunCode) {
  app_.add_module(NO_ENTRY_MODULE, "app.so");
  app_.pack_with("app.so", {"--no-module-check"});
  RunResult result = app_.run({});
  EXPECT_EQ(result.exit_code(), 2);
  EXPECT_EQ(result.out, "Error, DLL entry point not found.\n");
  EXPECT_TRUE(app_.temp_entries().empty());
}

TEST_F(ModuleErrors, ModuleThatIsNoLoadableFile) {
  write_text(app_.app() / "app.so", "not a shared object\n");
  app_.pack_with("app.so", {"--no-module-check"});
  RunResult result = app_.run({});
  EXPECT_EQ(result.exit_code(), 2);
  EXPECT_TRUE(result.err.rfind("Error, load DLL. ([Error 8] ", 0) == 0) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

// Packed anyway (the packer refuses it otherwise): the launcher names the
// library the user's machine lacks.
TEST_F(ModuleErrors, ModuleWhoseLibraryWasNotPacked) {
  app_.add_module(NEEDS_LIBRARY_MODULE, "app.so");
  app_.pack_with("app.so", {"--allow-missing"});
  RunResult result = app_.run({});
  EXPECT_EQ(result.exit_code(), 2);
  EXPECT_TRUE(result.err.rfind("Error, load DLL. ([Error 2] ", 0) == 0) << result.err;
  EXPECT_NE(result.err.find("libmissing_library.so"), std::string::npos) << result.err;
}

}  // namespace
