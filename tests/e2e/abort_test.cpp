// A run that cannot go on and has nothing to add to its line (a template
// that does not expand) aborts, as ever, but leaves no core file in the
// user's current folder, even where core files are allowed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

TEST(SilentAbort, TemplateThatDoesNotExpandLeavesNoCoreFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a passwd entry";
  std::string pattern = read_text("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    GTEST_SKIP() << "core files do not land in the current folder here: " << pattern;
  }
  PackedApp app;
  app.pack_probe({"--unpack-dir", "{HOME}/acme/{VERSION}"});
  char base_pattern[] = "/tmp/onefile-abort-XXXXXX";
  ASSERT_NE(mkdtemp(base_pattern), nullptr);
  fs::path base = base_pattern;
  fs::path executable = base / "app";
  fs::copy_file(app.executable(), executable);
  fs::path folder = base / "current";
  fs::create_directory(folder);
  chmod(base.c_str(), 0755);
  chmod(executable.c_str(), 0755);
  chmod(folder.c_str(), 0777);

  // A user without a passwd entry and without HOME: the template cannot
  // expand. The sanitizers' own guard against core files is lifted.
  RunOptions options;
  options.unset = {"HOME"};
  options.environment["ASAN_OPTIONS"] = "disable_coredump=0:detect_leaks=0";
  options.directory = folder;
  RunResult result = run_program("/usr/bin/setpriv",
                                 {"--reuid=4321", "--regid=4321", "--clear-groups", "sh", "-c",
                                  "ulimit -c unlimited && exec \"$0\"", executable.string()},
                                 options, app.work());
  EXPECT_TRUE(result.signalled_by(SIGABRT)) << result.status << result.err;
  EXPECT_EQ(result.err, "Error, couldn't runtime expand spec '{HOME}/acme/{VERSION}'.\n");
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(base);
}

}  // namespace
