// A run's folder lives while any process uses it, as the system's locks on
// open descriptors tell, never as process ids or clocks suggest: a helper
// the application leaves behind, an application that outlives its launcher,
// a start seen from another PID namespace. It goes once the last of them
// has ended, with the run's clean-up or the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

class FolderLiveness : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_module(PROBE_MODULE, "probe.so");
    write_text(app_.app() / "data.txt", "packed data");
    app_.pack_with("probe.so", {"--level", "1"});
  }

  // Starts run after run until the temp folder is empty, for a few seconds
  // at most: the folder goes with the first start after its last user ended.
  bool next_starts_empty_the_temp_folder() {
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(app_.run({"exit", "0"}).exit_code(), 0);
      if (app_.temp_entries().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  PackedApp app_;
};

TEST_F(FolderLiveness, HelperLeftBehindKeepsTheFolderUntilItEnds) {
  fs::path seen = app_.work() / "seen";
  RunResult result = app_.run({"background", "sleep 2; cat data.txt > '" + seen.string() +
                                                 "'; echo done >> '" + seen.string() + "'"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  ASSERT_EQ(app_.temp_entries().size(), 1u);
  // Another start meanwhile leaves it.
  EXPECT_EQ(app_.run({"exit", "0"}).exit_code(), 0);
  EXPECT_EQ(app_.temp_entries().size(), 1u);
  for (int i = 0; i < 100 && read_text(seen).find("done") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(read_text(seen), "packed datadone\n");
  EXPECT_TRUE(next_starts_empty_the_temp_folder());
}

// An application that starts its own executable again and returns once the
// new instance runs, as an updater restarts a program: the new instance
// runs from the same folder (its launcher finds the first one's still
// running), kept by its own launcher's hold even when whatever started it
// closed every inherited descriptor (as Python's subprocess does).
TEST_F(FolderLiveness, RelaunchedInstanceKeepsTheFolderUntilItEnds) {
  fs::path seen = app_.work() / "seen";
  RunResult result = app_.run(
      {"background-until", seen.string() + ".started",
       "exec python3 -c 'import subprocess, sys; subprocess.run(sys.argv[1:])' '" +
           app_.executable().string() + "' copy-later 2 data.txt '" + seen.string() + "'"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  ASSERT_EQ(app_.temp_entries().size(), 1u);
  for (int i = 0; i < 100 && read_text(seen).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string folder = fs::path(result.value("module")).parent_path().string();
  EXPECT_EQ(read_text(seen), folder + "\npacked data");
  EXPECT_TRUE(next_starts_empty_the_temp_folder());
}

// The application catches the SIGTERM it gets when its launcher is killed,
// and runs on for a while: its folder stays as long as it does.
TEST_F(FolderLiveness, ApplicationThatOutlivesItsKilledLauncherKeepsItsFolder) {
  // The orphaned application becomes this process's to collect (some
  // sandboxes end orphans at once).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  fs::path ready = app_.work() / "ready";
  pid_t parent = app_.start({"signals", ready.string(), "0", "2", "15"});
  pid_t child = wait_for_pid_file(ready);
  kill(parent, SIGKILL);
  wait_for(parent, app_.work());
  EXPECT_EQ(app_.run({"exit", "0"}).exit_code(), 0);
  EXPECT_EQ(app_.temp_entries().size(), 1u);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(next_starts_empty_the_temp_folder());
}

// A start in another PID namespace that shares the temp folder (as
// containers and sandboxes do) sees no process with the live run's id.
TEST_F(FolderLiveness, StartInAnotherPidNamespaceLeavesALiveRunsFolder) {
  RunOptions options;
  options.environment["TMPDIR"] = app_.temp().string();
  RunResult probe =
      run_program("/usr/bin/unshare", {"--user", "--map-root-user", "--pid", "--fork", "true"},
                  options, app_.work());
  if (probe.exit_code() != 0) GTEST_SKIP() << "no PID namespace here: " << probe.err;
  fs::path ready = app_.work() / "ready";
  pid_t live = app_.start({"wait", ready.string()});
  pid_t live_child = wait_for_pid_file(ready);
  ASSERT_EQ(app_.temp_entries().size(), 1u);
  fs::path live_folder = app_.temp_entries().front();
  RunResult other = run_program("/usr/bin/unshare",
                                {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                                 app_.executable().string(), "exit", "3"},
                                options, app_.work());
  EXPECT_EQ(other.exit_code(), 3) << other.err;
  EXPECT_TRUE(fs::exists(live_folder / "data.txt"));
  EXPECT_EQ(kill(live_child, 0), 0);
  kill(live, SIGTERM);
  wait_for(live, app_.work());
  EXPECT_TRUE(app_.temp_entries().empty());
}

}  // namespace
