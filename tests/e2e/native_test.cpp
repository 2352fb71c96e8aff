// The Linux launcher as a Linux program: paths byte for byte with "/" between
// levels, its own file started again whatever its path names meanwhile, the
// arguments as a vector up to the system's limit, a start through the dynamic
// loader (an application that embeds Python: embedded_python_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

class Native : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_module(PROBE_MODULE, "probe.so");
    write_text(app_.app() / "data.txt", "packed data");
  }
  PackedApp app_;
};

// A folder named "x\y" beside a folder x holding y/p: only the launcher's own
// file may run.
TEST_F(Native, LauncherInAFolderWithABackslashRunsItselfNotAPlantedFile) {
  app_.pack_with("probe.so");
  fs::path odd = app_.work() / "x\\y";
  fs::create_directories(odd);
  fs::copy_file(app_.executable(), odd / "p");
  fs::permissions(odd / "p", fs::perms::owner_all);
  write_text(app_.work() / "x" / "y" / "p", "#!/bin/sh\necho PLANTED\n");
  fs::permissions(app_.work() / "x" / "y" / "p", fs::perms::owner_all);
  RunOptions options;
  options.environment["TMPDIR"] = app_.temp().string();
  options.directory = app_.work();
  RunResult result = wait_for(
      start_program(odd / "p", "./x\\y/p", {"exit", "4"}, options, app_.work()), app_.work());
  EXPECT_EQ(result.exit_code(), 4) << result.out << result.err;
  EXPECT_EQ(result.out.find("PLANTED"), std::string::npos);
  EXPECT_EQ(result.value("VARNEK_ONEFILE_DIRECTORY"), odd.string());
  EXPECT_EQ(result.value("VARNEK_ORIGINAL_ARGV0"), "./x\\y/p");
  EXPECT_EQ(result.values("arg").front(), hex_of((odd / "p").string()));
  EXPECT_TRUE(app_.temp_entries().empty());
}

// Temp folders and a launcher folder whose names hold "\" and a byte that is
// not UTF-8: the application reaches its files through module_path and
// through VARNEK_ONEFILE_DIRECTORY with nothing but "/".
TEST_F(Native, OddFolderNamesReachTheApplicationByteForByte) {
  app_.pack_with("probe.so");
  for (std::string name : {std::string("back\\slash"), std::string("caf\xe9")}) {
    SCOPED_TRACE(name);
    fs::path temp = app_.temp() / name;
    fs::path folder = app_.work() / (name + "-launcher");
    fs::create_directories(temp);
    fs::create_directories(folder);
    fs::copy_file(app_.executable(), folder / "app", fs::copy_options::overwrite_existing);
    write_text(folder / "data.txt", "beside the launcher");
    RunOptions options;
    options.environment["TMPDIR"] = temp.string();
    RunResult result = run_program(folder / "app", {"read", "data.txt"}, options, app_.work());
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_EQ(result.value("module").rfind(temp.string() + "/onefile_", 0), 0u) << result.out;
    EXPECT_EQ(result.value("beside-module"), "packed data");
    EXPECT_EQ(result.value("beside-launcher"), "beside the launcher");
    EXPECT_EQ(result.value("VARNEK_ONEFILE_DIRECTORY"), folder.string());
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

// The child is a process like any other: named after its file, and given
// the descriptors the launcher inherited.
TEST_F(Native, ChildIsNamedAfterItsFileAndInheritsDescriptors) {
  app_.pack_with("probe.so");
  fs::path input = app_.work() / "input";
  write_text(input, "from descriptor 3");
  RunOptions options;
  options.descriptor_3 = input;
  RunResult result = app_.run({"read", "data.txt"}, options);
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.value("comm"), "packed app");
  EXPECT_EQ(result.value("descriptor-3"), "from descriptor 3");
  EXPECT_EQ(result.value("exe"), app_.executable().string());
}

// Standard streams the user closed reach the application closed, per run
// and from a kept folder: nothing the launcher opened took their numbers.
TEST_F(Native, ClosedStandardStreamsReachTheApplicationClosed) {
  for (const char* folder : {"", "{TEMP}/acme/{VERSION}"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> extra;
    if (*folder != 0) extra = {"--unpack-dir", folder};
    app_.pack_with("probe.so", extra);
    for (int run = 0; run < 2; ++run) {
      fs::path seen = app_.work() / "fds";
      fs::remove(seen);
      RunResult result = run_program("/bin/sh",
                                     {"-c", "exec \"$0\" standard-fds \"$1\" <&- >&- 2>&-",
                                      app_.executable().string(), seen.string()},
                                     {}, app_.work());
      EXPECT_EQ(result.exit_code(), 0);
      EXPECT_EQ(read_text(seen), "0=closed\n1=closed\n2=closed\n");
    }
  }
}

// No command-line limit of Windows: what the kernel takes goes through.
TEST_F(Native, ArgumentsGoOverUpToTheSystemsLimit) {
  app_.pack_with("probe.so");
  std::vector<std::string> many = {"args"};
  for (int i = 1; i <= 8000; ++i) many.push_back(std::to_string(i));
  RunResult result = app_.run(many);
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  std::vector<std::string> expected{hex_of(app_.executable().string())};
  for (const std::string& argument : many) expected.push_back(hex_of(argument));
  EXPECT_EQ(result.values("arg"), expected);

  // One argument near the kernel's limit for a single string (128 KiB).
  std::string long_argument(120000, 'x');
  long_argument += "\xff\xfe";
  result = app_.run({"args", long_argument});
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.values("arg").back(), hex_of(long_argument));
  EXPECT_TRUE(app_.temp_entries().empty());
}

// A temp folder that cannot be found is an error, never the root: a TMPDIR
// longer than any path the system takes fails the expansion.
TEST_F(Native, TempFolderThatCannotBeFoundIsAnErrorNotTheRoot) {
  app_.pack_with("probe.so");
  std::string long_temp = "/";
  while (long_temp.size() < 4200) long_temp += "./";
  RunOptions options;
  options.environment["TMPDIR"] = long_temp;
  RunResult result = run_program(app_.executable(), {"exit", "0"}, options, app_.work());
  EXPECT_TRUE(result.signalled_by(SIGABRT)) << result.status << result.out;
  EXPECT_EQ(result.err,
            "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\n");
  EXPECT_EQ(result.out, "");
}

TEST_F(Native, StartedThroughTheDynamicLoaderRunsWithTheUsersArguments) {
  app_.pack_with("probe.so");
  const fs::path loader = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(loader)) GTEST_SKIP() << "no " << loader;
  RunOptions options;
  options.environment["TMPDIR"] = app_.temp().string();
  RunResult result =
      run_program(loader, {app_.executable().string(), "exit", "6"}, options, app_.work());
  EXPECT_EQ(result.exit_code(), 6) << result.out << result.err;
  EXPECT_EQ(result.values("arg"), (std::vector<std::string>{hex_of(app_.executable().string()),
                                                            hex_of("exit"), hex_of("6")}));
  EXPECT_TRUE(app_.temp_entries().empty());
}

// A package upgrade replaces or removes the executable while it unpacks: the
// child is still this very file.
TEST_F(Native, LauncherReplacedOrRemovedWhileItUnpacksStillRunsItself) {
  // Enough to unpack that the path can change before the child starts.
  std::string noise(64 << 20, '\0');
  uint64_t x = 88172645463325252ULL;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  write_text(app_.app() / "noise.bin", noise);
  app_.pack_with("probe.so", {"--level", "1"});
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "removed");
    fs::path launcher = app_.work() / "launcher";
    fs::copy_file(app_.executable(), launcher, fs::copy_options::overwrite_existing);
    RunOptions options;
    options.environment["TMPDIR"] = app_.temp().string();
    pid_t pid =
        start_program(launcher, launcher.string(), {"read", "data.txt"}, options, app_.work());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fs::remove(launcher);
    if (replace) {
      write_text(launcher, "#!/bin/sh\necho PLANTED\n");
      fs::permissions(launcher, fs::perms::owner_all);
    }
    RunResult result = wait_for(pid, app_.work());
    EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
    EXPECT_EQ(result.value("beside-module"), "packed data");
    // The child started after the path had changed: it runs the removed file.
    EXPECT_EQ(result.value("exe"), launcher.string() + " (deleted)");
    EXPECT_TRUE(app_.temp_entries().empty());
  }
}

// In a chroot or sandbox without /proc the launcher still knows its own file
// (the name it was run by, checked against the file it opened) and its child
// (its parent's child); a folder per run and a kept folder both work.
TEST_F(Native, RunsWhereNoProcIsMounted) {
  RunOptions options;
  options.environment["TMPDIR"] = app_.temp().string();
  if (!mount_namespaces_available(app_.work())) GTEST_SKIP() << "no mount namespace here";
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept folder" : "folder per run");
    std::vector<std::string> pack_options;
    if (kept) pack_options = {"--unpack-dir", "{TEMP}/kept"};
    app_.pack_with("probe.so", pack_options);
    for (const char* command : {"read", "nested"}) {
      SCOPED_TRACE(command);
      RunResult result = run_in_mount_namespace(
          "mount -t tmpfs none /proc || exit 99; exec \"$0\" \"$1\" data.txt",
          {app_.executable().string(), command}, options, app_.work());
      if (std::string(command) == "read") {
        EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
        EXPECT_EQ(result.value("beside-module"), "packed data") << result.out;
        EXPECT_EQ(result.values("arg").front(), hex_of(app_.executable().string()));
      } else {
        EXPECT_EQ(result.exit_code(), 5) << result.out << result.err;
      }
    }
    if (!kept) {
      EXPECT_TRUE(app_.temp_entries().empty());
    }
  }
}

}  // namespace
