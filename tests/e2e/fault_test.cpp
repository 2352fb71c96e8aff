// Faults from outside: a full file system, a temp directory that is no
// directory, the extraction directory removed by someone else during the run.
#include <gtest/gtest.h>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

class Faults : public PackedProbe {};

TEST_F(Faults, FullFileSystemEndsWithTheWriteError) {
  // 3 MB that do not compress, unpacked onto a file system of 1 MB of its
  // own: a tmpfs in a mount namespace of the run's own.
  std::string noise(3 << 20, '\0');
  unsigned seed = 5;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  write_text(app_.app() / "noise.bin", noise);
  app_.pack_with("probe.so");
  fs::path small = app_.work() / "small";
  fs::create_directories(small);
  RunOptions options;
  options.environment["TMPDIR"] = small.string();
  if (!mount_namespaces_available(app_.work())) GTEST_SKIP() << "no mount namespace here";
  RunResult result = run_in_mount_namespace(
      "mount -t tmpfs -o size=1m tmpfs \"$TMPDIR\" || exit 99; \"$0\" exit 0; "
      "code=$?; echo left: $(ls -A \"$TMPDIR\"); exit $code",
      {app_.executable().string()}, options, app_.work());
  EXPECT_EQ(result.exit_code(), 2);
  // A full file system adds no folder per run: the failure removed it.
  EXPECT_EQ(result.out, "left:\n");
  EXPECT_EQ(
      result.err.rfind(
          "Error, couldn't unpack file to target path. ([Error 28] No space left on device)", 0),
      0u)
      << result.err;
  EXPECT_TRUE(fs::is_empty(small));  // the tmpfs went with its namespace; nothing landed here
}

// A temp folder on a file system mounted noexec (a hardened /tmp): the
// loader's failure names the cause and TMPDIR.
TEST_F(Faults, TempFolderMountedNoexecIsNamedAsTheCause) {
  app_.pack_with("probe.so");
  fs::path hardened = app_.work() / "hardened";
  fs::create_directories(hardened);
  RunOptions options;
  options.environment["TMPDIR"] = hardened.string();
  if (!mount_namespaces_available(app_.work())) GTEST_SKIP() << "no mount namespace here";
  RunResult result = run_in_mount_namespace(
      "mount -t tmpfs -o noexec tmpfs \"$TMPDIR\" || exit 99; \"$0\" exit 0; "
      "code=$?; echo left: $(ls -A \"$TMPDIR\"); exit $code",
      {app_.executable().string()}, options, app_.work());
  EXPECT_EQ(result.exit_code(), 2);
  EXPECT_EQ(result.out, "left:\n");
  EXPECT_EQ(result.err.rfind("Error, load DLL. ([Error 1] ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("mounted noexec"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("set TMPDIR to a folder where programs may run)\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// A folder mounted inside the run's folder (a bind mount of the same file
// system, as an application running as root may make) is left with its
// files, and so are the levels above it; everything else goes. The run's own
// clean-up says so once, without waiting for it to change. Cases: the
// mount right in the folder, and deep in a tree large enough that two
// threads remove it.
TEST_F(Faults, BindMountInsideTheFolderKeepsItsFiles) {
  struct Case {
    int files;
    const char* mount_point;
    const char* left;
  };
  const Case cases[] = {
      {0, "mounted", ". ./mounted ./mounted/f "},
      {300, "data/part1/mounted",
       ". ./data ./data/part1 ./data/part1/mounted ./data/part1/mounted/f "},
  };
  if (!mount_namespaces_available(app_.work())) GTEST_SKIP() << "no mount namespace here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount_point);
    PackedApp app;
    app.add_module(PROBE_MODULE, "probe.so");
    for (int i = 0; i < c.files; ++i) {
      write_text(app.app() / "data" / ("part" + std::to_string(i % 3)) / std::to_string(i), "x");
    }
    app.pack_with("probe.so");
    fs::path temp = app.work() / "tmp";
    fs::create_directories(temp);
    RunOptions options;
    options.environment["TMPDIR"] = temp.string();
    RunResult result = run_in_mount_namespace(
        "mkdir -p \"$1/precious\" && echo keep > \"$1/precious/f\" || exit 99\n"
        "\"$0\" wait \"$1/pid\" & launcher=$!\n"
        "while [ ! -f \"$1/pid\" ]; do sleep 0.05; done\n"
        "folder=$(ls -d \"$TMPDIR\"/onefile_*)\n"
        "mkdir \"$folder/$2\" && mount --bind \"$1/precious\" \"$folder/$2\" || exit 99\n"
        "kill $(cat \"$1/pid\"); wait $launcher\n"
        "echo \"precious=$(cat \"$1/precious/f\")\"\n"
        "echo \"left=$(cd \"$folder\" && find . | sort | tr '\\n' ' ')\"\n",
        {app.executable().string(), app.work().string(), c.mount_point}, options, app.work());
    EXPECT_EQ(result.value("precious"), "keep") << result.out << result.err;
    EXPECT_EQ(result.value("left"), c.left) << result.out << result.err;
    EXPECT_EQ(read_text(app.work() / "precious" / "f"), "keep\n");
    EXPECT_NE(result.err.find("something is mounted inside it.\n"), std::string::npos)
        << result.err;
  }
}

TEST_F(Faults, TempDirectoryThatIsAFileIsNamedInTheError) {
  fs::path file = app_.work() / "not-a-folder";
  write_text(file, "x");
  RunOptions options;
  options.environment["TMPDIR"] = file.string();
  RunResult result = app_.run({"exit", "0"}, options);
  EXPECT_EQ(result.exit_code(), 2);
  EXPECT_EQ(result.err, "Error, failed to open '" + file.string() + "' for writing.\n");
  EXPECT_EQ(read_text(file), "x");
}

TEST_F(Faults, DirectoryRemovedBySomeoneElseDuringTheRun) {
  RunResult result = app_.run({"remove-own-folder"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(app_.temp_entries().empty());
}

}  // namespace
