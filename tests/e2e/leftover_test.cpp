// No folder is left behind, and none that is not a leftover is removed: the
// directories of live runs, of other users, and other names stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

class Leftovers : public PackedProbe {
 protected:
  fs::path leftover(pid_t pid) const {
    return app_.temp() / ("onefile_" + std::to_string(pid) + "_000001_AAAAAAAAAAA");
  }
};

TEST_F(Leftovers, StartRemovesOnlyWhatEarlierRunsLeft) {
  // A run that is still going, started first.
  fs::path ready = app_.work() / "ready";
  pid_t live = app_.start({"wait", ready.string()});
  pid_t live_child = wait_for_pid_file(ready);
  ASSERT_EQ(app_.temp_entries().size(), 1u);
  fs::path live_folder = app_.temp_entries().front();

  // Left by a launcher that is gone: a process that has ended names it.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  write_text(leftover(gone) / "sub" / "file", "left");
  // Made before the process that now has its id started: a reused id.
  fs::create_directories(app_.temp() / "made-earlier");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  pid_t later = fork();
  if (later == 0) {
    pause();
    _exit(0);
  }
  fs::rename(app_.temp() / "made-earlier", leftover(later));
  // Not a launcher's name, and a launcher's name that is a file.
  fs::create_directories(app_.temp() / "onefile_1_2_3");
  write_text(leftover(gone + 100000), "a file");

  RunResult result = app_.run({"exit", "0"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_FALSE(fs::exists(leftover(gone)));
  EXPECT_FALSE(fs::exists(leftover(later)));
  EXPECT_TRUE(fs::exists(live_folder));
  EXPECT_EQ(kill(live_child, 0), 0);
  EXPECT_TRUE(fs::exists(app_.temp() / "onefile_1_2_3"));
  EXPECT_TRUE(fs::exists(leftover(gone + 100000)));

  kill(later, SIGKILL);
  waitpid(later, nullptr, 0);
  kill(live, SIGTERM);
  wait_for(live, app_.work());
  EXPECT_FALSE(fs::exists(live_folder));
}

// Another user's folder is never touched, whatever its name says.
TEST_F(Leftovers, AnotherUsersFolderStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  fs::create_directories(leftover(gone));
  ASSERT_EQ(chown(leftover(gone).c_str(), 65534, 65534), 0);
  EXPECT_EQ(app_.run({"exit", "0"}).exit_code(), 0);
  EXPECT_TRUE(fs::exists(leftover(gone)));
}

// An application that leaves a folder of mode 000: the removal empties it
// all the same, as an ordinary user, who cannot read such a folder.
TEST(LeftoversAsAUser, FolderOfMode000IsRemoved) {
  PackedApp app;
  app.pack_probe();
  std::vector<std::string> command;
  fs::path shared;
  if (geteuid() == 0) {
    // As "nobody", with a temp folder of its own below one of root's.
    char pattern[] = "/tmp/onefile-user-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    shared = pattern;
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(shared / "tmp");
    ASSERT_EQ(chown((shared / "tmp").c_str(), 65534, 65534), 0);
    fs::copy_file(app.executable(), shared / "app");
    fs::permissions(shared / "app",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    shared = app.work();
    fs::create_directories(shared / "tmp");
    fs::copy_file(app.executable(), shared / "app");
  }
  command.push_back((shared / "app").string());
  command.push_back("lock-folder");
  RunOptions options;
  options.environment["TMPDIR"] = (shared / "tmp").string();
  RunResult result =
      run_program(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                  options, app.work());
  EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
  EXPECT_EQ(result.value("locked"), "yes");
  EXPECT_TRUE(fs::is_empty(shared / "tmp"));
  if (geteuid() == 0) fs::remove_all(shared);
}

}  // namespace
