// What the packer carries and how the carried libraries are found: through
// the RUNPATH of the files that need them, never through the environment,
// so that the application sees the user's LD_LIBRARY_PATH, a kept folder
// starts in one process and a setgid copy runs. Packs that cannot work are
// refused with one line.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

std::string runpath_of(const fs::path& file, const fs::path& work) {
  RunResult printed = run_program("/usr/bin/patchelf", {"--print-rpath", file.string()}, {}, work);
  return printed.out.substr(0, printed.out.find('\n'));
}

bool same_contents(const fs::path& a, const fs::path& b) { return read_text(a) == read_text(b); }

class CarriedLibraries : public ::testing::Test {
 protected:
  // The tests' program in bin/ and the library it needs (it has no RUNPATH
  // of its own) in folder.
  void add_program(const std::string& folder) {
    fs::create_directories(app_.app() / folder);
    fs::copy_file(EXEC_PROBE_LIBRARY,
                  app_.app() / folder / fs::path(EXEC_PROBE_LIBRARY).filename());
    fs::create_directories(app_.app() / "bin");
    fs::copy_file(EXEC_PROBE, app_.app() / "bin" / "probe");
  }
  PackedApp app_;
};

TEST_F(CarriedLibraries, OnlyFilesThatNeedARunpathAreChanged) {
  app_.add_module(NEEDS_LIBRARY_MODULE, "needs.so");
  add_program("");
  app_.pack_with("needs.so");
  fs::path extracted = app_.work() / "extracted";
  RunResult done = pack({"--extract", app_.executable().string(), extracted.string()}, app_.work());
  ASSERT_EQ(done.exit_code(), 0) << done.err;
  // The module finds its library beside it through its own RUNPATH: as packed.
  EXPECT_TRUE(same_contents(extracted / "needs.so", NEEDS_LIBRARY_MODULE));
  // The program in bin/ has none: it gets one that reaches the top.
  EXPECT_FALSE(same_contents(extracted / "bin" / "probe", EXEC_PROBE));
  EXPECT_EQ(runpath_of(extracted / "bin" / "probe", app_.work()), "$ORIGIN/..");
  EXPECT_EQ(app_.run({}).exit_code(), 3);
}

TEST_F(CarriedLibraries, ApplicationSeesTheUsersLibrarySearch) {
  app_.add_module(PROBE_MODULE, "probe.so");
  for (const char* unpack_dir : {"{TEMP}/per-run-{PID}-{RANDOM}", "{TEMP}/kept"}) {
    SCOPED_TRACE(unpack_dir);
    app_.pack_with("probe.so", {"--unpack-dir", unpack_dir, "--level", "1"});
    for (const char* user_value : {"/opt/user/lib:/usr/local/lib", ""}) {
      RunOptions options;
      if (user_value[0] != 0) {
        options.environment["LD_LIBRARY_PATH"] = user_value;
      } else {
        options.unset.push_back("LD_LIBRARY_PATH");
      }
      RunResult result = app_.run({}, options);
      ASSERT_EQ(result.exit_code(), 0) << result.err;
      std::string expected = user_value[0] != 0 ? user_value : "(unset)";
      EXPECT_EQ(result.value("LD_LIBRARY_PATH"), expected);
      EXPECT_EQ(result.value("VARNEK_ORIGINAL_LD_LIBRARY_PATH"), expected);
    }
  }
}

TEST_F(CarriedLibraries, KeptFolderStartsInOneProcess) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
  app_.add_module(NEEDS_LIBRARY_MODULE, "needs.so");
  add_program("lib");
  app_.pack_with("needs.so", {"--lib-dir", "lib", "--unpack-dir", "{TEMP}/kept", "--level", "1"});
  ASSERT_EQ(app_.run({}).exit_code(), 3);  // the first start unpacks
  fs::path trace = app_.work() / "trace";
  RunOptions options;
  options.environment["TMPDIR"] = app_.temp().string();
  RunResult traced = run_program("/usr/bin/strace",
                                 {"-f", "-qq", "-e", "trace=execve,execveat", "-o", trace.string(),
                                  app_.executable().string()},
                                 options, app_.work());
  EXPECT_EQ(traced.exit_code(), 3) << traced.err;
  std::istringstream lines(read_text(trace));
  int starts = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("execve") != std::string::npos) ++starts;
  }
  EXPECT_EQ(starts, 1) << read_text(trace);
}

// glibc ignores LD_LIBRARY_PATH for a program that gains a group or
// capabilities; the launcher never depends on it, so such a copy runs
// as any other, for another user too.
TEST_F(CarriedLibraries, SetgidCopyRunsForAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a setgid copy and run it as nobody";
  app_.add_module(NEEDS_LIBRARY_MODULE, "needs.so");
  add_program("lib");
  app_.pack_with("needs.so", {"--lib-dir", "lib", "--level", "1"});
  char pattern[] = "/tmp/onefile-setgid-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path shared = pattern;
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::path copy = shared / "app";
  fs::copy_file(app_.executable(), copy);
  const group* staff = getgrnam("staff");
  ASSERT_NE(staff, nullptr);
  ASSERT_EQ(chown(copy.c_str(), 0, staff->gr_gid), 0);
  ASSERT_EQ(chmod(copy.c_str(), 02755), 0);
  RunResult result = run_program(
      "/usr/bin/timeout",
      {"60", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy.string()},
      {}, app_.work());
  EXPECT_EQ(result.exit_code(), 3) << result.out << result.err;
  fs::remove_all(shared);
}

// Packs that cannot work: one line, and nothing written.
TEST_F(CarriedLibraries, PacksThatCannotWorkAreRefused) {
  add_program("lib");
  fs::path library = app_.app() / "lib" / fs::path(EXEC_PROBE_LIBRARY).filename();
  std::string library_name = library.filename().string();
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> options;
    std::string message;  // empty: it packs
    bool runs = false;    // and the program runs
  };
  auto arm_library = [&] {
    // An ELF header for 32-bit ARM under the library's name.
    std::string header = std::string(
                             "\x7F"
                             "ELF\x01\x01\x01",
                             7) +
                         std::string(9, '\0') + std::string("\x03\x00\x28\x00", 4) +
                         std::string(32, '\0');
    fs::remove(library);
    write_text(library, header);
  };
  auto damaged_library = [&] {
    // The dynamic section's file offset moved beyond the file's end.
    std::string bytes = read_text(library);
    uint64_t headers = 0, size = bytes.size() * 4;
    memcpy(&headers, bytes.data() + 32, 8);
    uint16_t count = 0;
    memcpy(&count, bytes.data() + 56, 2);
    for (uint16_t i = 0; i < count; ++i) {
      size_t at = headers + i * 56u;
      if (bytes[at] == 2) memcpy(bytes.data() + at + 8, &size, 8);
    }
    write_text(library, bytes);
  };
  auto cycle = [&] {
    // The library and a second one need each other: the loader takes that.
    fs::path second = app_.app() / "lib" / "libsecond.so";
    fs::copy_file(library, second);
    RunResult a = run_program("/usr/bin/patchelf",
                              {"--add-needed", "libsecond.so", library.string()}, {}, app_.work());
    RunResult b =
        run_program("/usr/bin/patchelf",
                    {"--set-soname", "libsecond.so", "--add-needed", library_name, second.string()},
                    {}, app_.work());
    ASSERT_EQ(a.exit_code() + b.exit_code(), 0) << a.err << b.err;
  };
  auto loop = [&] {
    fs::remove(library);
    fs::create_symlink(library_name + ".loop", app_.app() / "lib" / (library_name + ".loop"));
  };
  std::vector<Case> cases = {
      {"missing",
       [&] { fs::remove(library); },
       {},
       library_name + " (needed by 'bin/probe') is not found"},
      {"missing but allowed", [&] { fs::remove(library); }, {"--allow-missing"}, ""},
      {"missing but left to the user's machine",
       [&] { fs::remove(library); },
       {"--exclude-lib", "libmissing_*"},
       ""},
      {"for another machine",
       arm_library,
       {},
       "'lib/" + library_name + "', which 'bin/probe' needs, is built for ARM (32-bit)"},
      {"damaged", damaged_library, {}, "'lib/" + library_name + "' is a damaged ELF file"},
      {"a cycle of needs", cycle, {}, "", true},
      {"a link loop", loop, {}, "a link loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.app() / "lib");
    fs::create_directories(app_.app() / "lib");
    fs::copy_file(EXEC_PROBE_LIBRARY, library);
    c.prepare();
    fs::remove(app_.executable());
    std::vector<std::string> arguments = {app_.app().string(),        "--exec",  "bin/probe", "-o",
                                          app_.executable().string(), "--level", "1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult packed = pack(arguments, app_.work());
    if (c.message.empty()) {
      EXPECT_EQ(packed.exit_code(), 0) << packed.err;
      EXPECT_TRUE(fs::exists(app_.executable()));
      if (c.runs) {
        EXPECT_EQ(app_.run({"args"}).exit_code(), 0);
      }
      continue;
    }
    EXPECT_EQ(packed.exit_code(), 1);
    EXPECT_NE(packed.err.find(c.message), std::string::npos) << packed.err;
    EXPECT_EQ(std::count(packed.err.begin(), packed.err.end(), '\n'), 1) << packed.err;
    EXPECT_FALSE(fs::exists(app_.executable()));
  }
}

}  // namespace
