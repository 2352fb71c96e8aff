// The installed CMake package, used as a developer would: examples/consumer
// built with the usual generators and for Windows with a plain mingw
// toolchain file; its executable run from another folder, with the build
// folder gone; files removed or renamed in a packed folder leave it.
#include <gtest/gtest.h>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

class CMakePackage : public ::testing::Test {
 protected:
  // One installed, moved prefix for the whole suite.
  static void SetUpTestSuite() {
    installation_ = new TempDir;
    fs::path installed_at = installation_->path() / "prefix";
    RunResult installed = run_program(
        CMAKE_COMMAND, {"--install", BUILD_DIRECTORY, "--prefix", installed_at.string()}, {},
        installation_->path());
    ASSERT_EQ(installed.exit_code(), 0) << installed.out << installed.err;
    fs::rename(installed_at, prefix());
  }
  static void TearDownTestSuite() {
    delete installation_;
    installation_ = nullptr;
  }
  static fs::path prefix() { return installation_->path() / "moved prefix"; }

  // The example project and the sources it refers to, in a folder of the
  // test's own, so that its files may be changed.
  void SetUp() override {
    fs::copy(fs::path(SOURCE_DIRECTORY) / "examples", project_root(), fs::copy_options::recursive);
  }
  fs::path project_root() const { return app_.work() / "examples"; }
  fs::path build_folder() const { return app_.work() / "build"; }

  RunResult cmake(const std::vector<std::string>& arguments) const {
    return run_program(CMAKE_COMMAND, arguments, {}, app_.work());
  }
  void configure(const std::vector<std::string>& extra) const {
    std::vector<std::string> arguments = {"-S", (project_root() / "consumer").string(), "-B",
                                          build_folder().string(),
                                          "-DCMAKE_PREFIX_PATH=" + prefix().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    RunResult configured = cmake(arguments);
    ASSERT_EQ(configured.exit_code(), 0) << configured.out << configured.err;
  }
  void build(const std::string& config = "") const {
    std::vector<std::string> arguments = {"--build", build_folder().string()};
    if (!config.empty()) arguments.insert(arguments.end(), {"--config", config});
    RunResult built = cmake(arguments);
    ASSERT_EQ(built.exit_code(), 0) << built.out << built.err;
  }
  std::string list(const fs::path& executable) const {
    RunResult listed = run_program(prefix() / "bin" / "onefile-pack",
                                   {"--list", executable.string()}, {}, app_.work());
    EXPECT_EQ(listed.exit_code(), 0) << listed.err;
    return listed.out;
  }

  // A copy of the executable run from another folder, with the build folder
  // renamed away and a damaged library planted where it was: only what the
  // executable carries can serve the run.
  void expect_runs_elsewhere(const fs::path& executable) const {
    fs::path copy = app_.work() / "elsewhere" / "hello_app";
    fs::create_directories(copy.parent_path());
    fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
    fs::path away = app_.work() / "build-renamed";
    fs::rename(build_folder(), away);
    for (const char* name : {"libgreet.so.1", "libgreet.so"}) {
      write_text(build_folder() / name, "planted where the build folder was");
    }
    RunOptions options;
    options.environment["TMPDIR"] = app_.temp().string();
    RunResult ran = run_program(copy, {"--exit", "4"}, options, app_.work());
    EXPECT_EQ(ran.exit_code(), 4) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("Hello, example!"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("data/greeting.txt: Greetings from a file"), std::string::npos)
        << ran.out;
    EXPECT_TRUE(app_.temp_entries().empty());
    fs::remove_all(build_folder());
    fs::rename(away, build_folder());
  }

  PackedApp app_;
  static TempDir* installation_;
};

TempDir* CMakePackage::installation_ = nullptr;

TEST_F(CMakePackage, ExecutableRunsElsewhereWithTheVersionedLibraryItCarries) {
  for (const char* generator : {"Unix Makefiles", "Ninja"}) {
    SCOPED_TRACE(generator);
    fs::remove_all(build_folder());
    configure({"-G", generator});
    build();
    fs::path executable = build_folder() / "packed" / "hello_app";
    std::string listed = list(executable);
    // The module first, the library under its soname with the real file's
    // contents, the data folder under its own name.
    EXPECT_EQ(listed.find("  hello.so\n"), 12u) << listed;
    EXPECT_NE(listed.find("  libgreet.so.1\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  data/more/notes.txt\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  about.txt\n"), std::string::npos) << listed;  // a relative FILES
    expect_runs_elsewhere(executable);
  }
}

// EXEC: an ordinary program of the project, packed with the exec adapter,
// runs elsewhere with the library it carries and passes its exit code on.
TEST_F(CMakePackage, ProgramTargetPacksWithTheExecAdapter) {
  configure({});
  build();
  fs::path executable = build_folder() / "packed" / "hello_tool_app";
  std::string listed = list(executable);
  EXPECT_EQ(listed.find("  onefile-exec.so\n"), 12u) << listed;
  EXPECT_NE(listed.find("  hello_tool\n"), std::string::npos) << listed;
  fs::path copy = app_.work() / "elsewhere" / "tool";
  fs::create_directories(copy.parent_path());
  fs::copy_file(executable, copy);
  fs::remove_all(build_folder());
  RunOptions options;
  options.environment["TMPDIR"] = app_.temp().string();
  RunResult ran = run_program(copy, {"--exit", "6"}, options, app_.work());
  EXPECT_EQ(ran.exit_code(), 6) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("Hello, tool!"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("argument: --exit"), std::string::npos) << ran.out;
  EXPECT_TRUE(app_.temp_entries().empty());
}

TEST_F(CMakePackage, MultiConfigGeneratorWritesOneExecutablePerConfiguration) {
  configure({"-G", "Ninja Multi-Config"});
  build("Debug");
  build("Release");
  fs::path debug = build_folder() / "packed" / "Debug" / "hello_app";
  fs::path release = build_folder() / "packed" / "Release" / "hello_app";
  ASSERT_TRUE(fs::exists(debug));
  ASSERT_TRUE(fs::exists(release));
  EXPECT_FALSE(read_text(debug) == read_text(release));
  expect_runs_elsewhere(release);
}

TEST_F(CMakePackage, RemovedAndRenamedFilesLeaveTheExecutable) {
  configure({});
  build();
  fs::path executable = build_folder() / "packed" / "hello_app";
  EXPECT_NE(list(executable).find("  data/more/notes.txt\n"), std::string::npos);
  fs::path data = project_root() / "hello" / "data";
  fs::remove(data / "more" / "notes.txt");
  write_text(data / "before.txt", "before");
  build();
  std::string listed = list(executable);
  EXPECT_EQ(listed.find("notes.txt"), std::string::npos) << listed;
  EXPECT_NE(listed.find("  data/before.txt\n"), std::string::npos) << listed;
  fs::rename(data / "before.txt", data / "after.txt");
  build();
  listed = list(executable);
  EXPECT_EQ(listed.find("before.txt"), std::string::npos) << listed;
  EXPECT_NE(listed.find("  data/after.txt\n"), std::string::npos) << listed;
}

// A toolchain file as mingw-w64 users write it: packages only from the
// target's root. The package is still found, on the build machine, and packs
// for Windows without being told.
TEST_F(CMakePackage, CrossBuildForWindowsWithAPlainToolchainFile) {
  if (!fs::exists(prefix() / "lib" / "onefile" / "windows-x86_64" / "link.cfg")) {
    GTEST_SKIP() << "the Windows launcher is not built";
  }
  fs::path toolchain = app_.work() / "mingw.cmake";
  write_text(toolchain,
             "set(CMAKE_SYSTEM_NAME Windows)\n"
             "set(CMAKE_SYSTEM_PROCESSOR x86_64)\n"
             "set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)\n"
             "set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)\n"
             "set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)\n"
             "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)\n"
             "set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)\n"
             "set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)\n"
             "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n");
  configure({"-DCMAKE_TOOLCHAIN_FILE=" + toolchain.string()});
  build();
  fs::path executable = build_folder() / "packed" / "hello_app.exe";
  std::string image = read_text(executable);
  EXPECT_EQ(image.substr(0, 2), "MZ");
  std::string listed = list(executable);
  EXPECT_EQ(listed.find("  hello.dll\n"), 12u) << listed;
  EXPECT_NE(listed.find("  libgreet.dll\n"), std::string::npos) << listed;
  std::string tool = list(build_folder() / "packed" / "hello_tool_app.exe");
  EXPECT_EQ(tool.find("  onefile-exec.dll\n"), 12u) << tool;
  EXPECT_NE(tool.find("  hello_tool.exe\n"), std::string::npos) << tool;
}

}  // namespace
