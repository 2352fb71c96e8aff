// onefile-pack --exec: ordinary programs, ours and Debian's, packed with the
// exec adapter and run from a machine's view where they are not on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <sstream>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

RunOptions without_path() {
  RunOptions options;
  options.environment["PATH"] = "";
  return options;
}

// The program in app/bin and the libraries it needs, but the C library's
// own, in app/lib: what a user copies from a machine where it is installed.
void add_program(const PackedApp& app, const fs::path& program) {
  fs::create_directories(app.app() / "bin");
  fs::create_directories(app.app() / "lib");
  fs::copy_file(program, app.app() / "bin" / program.filename());
  RunResult listed = run_program("/usr/bin/ldd", {program.string()}, {}, app.work());
  ASSERT_EQ(listed.exit_code(), 0) << listed.err;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t arrow = line.find("=> /");
    if (arrow == std::string::npos) continue;
    fs::path library = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
    std::string name = library.filename().string();
    if (name.rfind("libc.so", 0) == 0 || name.rfind("libm.so", 0) == 0) continue;
    fs::copy_file(library, app.app() / "lib" / name, fs::copy_options::skip_existing);
  }
}

void pack_exec(const PackedApp& app, const std::string& program,
               std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments = {app.app().string(),        "--exec", program, "-o",
                                        app.executable().string(), "--quiet"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  RunResult packed = pack(arguments, app.work());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
}

class ExecAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_.app() / "bin");
    fs::create_directories(app_.app() / "lib");
    fs::copy_file(EXEC_PROBE, app_.app() / "bin" / "probe");
    fs::copy_file(EXEC_PROBE_LIBRARY, app_.app() / "lib" / fs::path(EXEC_PROBE_LIBRARY).filename());
  }
  PackedApp app_;
};

// The program gets the user's arguments (any bytes), environment and
// standard streams, argument 0 as the launcher was called, and its library
// from the folder the packer found; its exit code and its signal are the
// run's, and the folder goes.
TEST_F(ExecAdapter, ProgramRunsAsIfStartedDirectly) {
  pack_exec(app_, "bin/probe");
  const std::vector<std::string> arguments = {"a b", "", "\xff\xfe", "K\xc3\xa4se"};
  RunOptions options = without_path();
  options.environment["ONEFILE_TEST_VALUE"] = "kept";
  std::vector<std::string> command = {"args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunResult result = app_.run(command, options);
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.value("argv0"), hex_of(app_.executable().string()));
  std::vector<std::string> expected;
  for (const std::string& argument : arguments) expected.push_back(hex_of(argument));
  EXPECT_EQ(result.values("arg"), expected);
  EXPECT_EQ(result.value("library"), "3");
  EXPECT_EQ(result.value("user-value"), "kept");
  std::string exe = result.value("exe");
  EXPECT_EQ(exe.rfind(app_.temp().string() + "/onefile_", 0), 0u) << exe;
  EXPECT_EQ(exe.substr(exe.size() - 10), "/bin/probe") << exe;

  write_text(app_.work() / "input", "line one\nline two\n");
  RunOptions piped = without_path();
  piped.descriptor_3 = app_.work() / "input";
  RunResult copied = run_program(
      "/bin/sh", {"-c", "exec \"$0\" cat <&3", app_.executable().string()},
      [&] {
        RunOptions with_temp = piped;
        with_temp.environment["TMPDIR"] = app_.temp().string();
        return with_temp;
      }(),
      app_.work());
  EXPECT_EQ(copied.exit_code(), 0) << copied.err;
  EXPECT_EQ(copied.out, "line one\nline two\n");

  for (int code : {3, 255}) {
    EXPECT_EQ(app_.run({"exit", std::to_string(code)}).exit_code(), code);
  }
  EXPECT_TRUE(app_.run({"signal", std::to_string(SIGUSR1)}).signalled_by(SIGUSR1));
  EXPECT_TRUE(app_.temp_entries().empty());
}

// In a kept folder the adapter runs in the launcher's own process: the
// first start and a warm one both run the program.
TEST_F(ExecAdapter, KeptFolderRunsTheProgramAtEveryStart) {
  pack_exec(app_, "bin/probe", {"--unpack-dir", "{TEMP}/kept"});
  for (int start = 0; start < 2; ++start) {
    RunResult result = app_.run({"exit", "5"}, without_path());
    EXPECT_EQ(result.exit_code(), 5) << result.err;
    EXPECT_EQ(result.err, "");
  }
  RunResult result = app_.run({"args"}, without_path());
  EXPECT_EQ(result.value("library"), "3") << result.err;
}

TEST(ExecAdapterPacking, RefusesWhatItCannotRun) {
  PackedApp app;
  write_text(app.app() / "notes.txt", "not a program");
  fs::copy_file(EXEC_PROBE, app.app() / "probe");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--exec", "notes.txt"}, "--exec 'notes.txt' is not a program for linux"},
      {{"--exec", "missing"}, "'missing' is not a file"},
      {{"--exec", "probe", "--module", "probe"},
       "--module, --exec and --python exclude each other"},
      {{"--exec", "probe", "--python", "main.py"},
       "--module, --exec and --python exclude each other"},
      {{"--exec", "probe", "--venv", "v"}, "--python-home and --venv apply to --python only"},
  };
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> arguments = {app.app().string(), "-o", app.executable().string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    RunResult result = pack(arguments, app.work());
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(app.executable()));
  }
}

// Debian's programs, copied with their libraries, run with PATH empty.
TEST(ExecAdapterDebian, JqSqliteAndBusyboxRunFromOneFile) {
  for (const char* program : {"/usr/bin/jq", "/usr/bin/sqlite3", "/usr/bin/busybox"}) {
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed";
  }
  {
    SCOPED_TRACE("jq");
    PackedApp app;
    add_program(app, "/usr/bin/jq");
    pack_exec(app, "bin/jq");
    RunOptions options = without_path();
    options.environment["TMPDIR"] = app.temp().string();
    RunResult result = run_program(
        "/bin/sh", {"-c", "echo '{\"a\":[1,2]}' | \"$0\" '.a[1]'", app.executable().string()},
        options, app.work());
    EXPECT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_EQ(result.out, "2\n");
  }
  {
    SCOPED_TRACE("sqlite3");
    PackedApp app;
    add_program(app, "/usr/bin/sqlite3");
    pack_exec(app, "bin/sqlite3");
    fs::path database = app.work() / "made.db";
    RunResult result = app.run(
        {database.string(), "create table t(x); insert into t values (42); select x from t;"},
        without_path());
    EXPECT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_EQ(result.out, "42\n");
    EXPECT_TRUE(fs::is_regular_file(database));
  }
  {
    SCOPED_TRACE("busybox");
    PackedApp app;
    add_program(app, "/usr/bin/busybox");
    fs::path packed = app.executable().parent_path() / "busybox";
    RunResult made =
        pack({app.app().string(), "--exec", "bin/busybox", "-o", packed.string(), "--quiet"},
             app.work());
    ASSERT_EQ(made.exit_code(), 0) << made.err;
    RunOptions options = without_path();
    options.environment["TMPDIR"] = app.temp().string();
    // An applet named by the first argument, and one by the link's name.
    RunResult counted = run_program(packed, {"expr", "6", "*", "7"}, options, app.work());
    EXPECT_EQ(counted.exit_code(), 0) << counted.err;
    EXPECT_EQ(counted.out, "42\n");
    fs::path link = packed.parent_path() / "basename";
    fs::create_symlink(packed, link);
    RunResult named = run_program(link, {"/a/b/file.txt", ".txt"}, options, app.work());
    EXPECT_EQ(named.exit_code(), 0) << named.err;
    EXPECT_EQ(named.out, "file\n");
    EXPECT_TRUE(fs::is_empty(app.temp()));
  }
}

// The program begins with the signal dispositions and the mask the user's
// shell gave, as when it is started directly: nothing the launcher's
// start-up ignored or blocked, and what the user ignored stays ignored.
TEST(ExecAdapterSignals, ProgramStartsWithTheUsersSignalDispositions) {
  PackedApp app;
  fs::create_directories(app.app() / "bin");
  fs::copy_file("/usr/bin/grep", app.app() / "bin" / "grep");
  pack_exec(app, "bin/grep", {"--level", "1"});
  RunOptions options;
  options.environment["TMPDIR"] = app.temp().string();
  for (const char* user : {"", "trap '' HUP; "}) {
    SCOPED_TRACE(user);
    std::string script = std::string(user) + "exec \"$0\" -E '^Sig(Ign|Blk)' /proc/self/status";
    RunResult direct = run_program("/bin/sh", {"-c", script, "/usr/bin/grep"}, options, app.work());
    RunResult packed =
        run_program("/bin/sh", {"-c", script, app.executable().string()}, options, app.work());
    EXPECT_EQ(packed.exit_code(), 0) << packed.err;
    EXPECT_EQ(packed.out, direct.out);
    EXPECT_NE(direct.out.find("SigIgn"), std::string::npos);
  }
}

}  // namespace
