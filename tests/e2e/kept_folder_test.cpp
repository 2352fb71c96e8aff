// A kept folder: unpacked by the first run, used as it stands by every later
// one, never seen half-made, and taken only when it is the user's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

// The unpack-folder template passed to the packer in pack(). Under the HOME that options() sets,
// and with XDG_CACHE_HOME unset, the tests expect it to expand to container().
constexpr char cache_template[] = "{CACHE_DIR}\\acme\\{VERSION}";

class KeptFolder : public ::testing::Test {
 protected:
  // Every test starts from a build with the probe module and one data file. The fake home sits
  // beside the work folder, so the kept folder lands outside the app's own temp folder.
  void SetUp() override {
    app_.add_module(PROBE_MODULE, "probe.so");
    write_text(app_.app() / "data" / "note.txt", "first build");
    home_ = app_.work().parent_path() / "home";
    fs::create_directories(home_);
  }
  // Packs with the kept-folder template at level 1. Call it again after changing files under
  // app_.app() to get a new build with the same version.
  void pack() { app_.pack_with("probe.so", {"--unpack-dir", cache_template, "--level", "1"}); }
  // A file large enough that unpacking it takes a while.
  void add_large_file() {
    // The fixed seed gives the same contents on every run. Random words make the file
    // incompressible, so unpacking it writes the full size.
    std::mt19937_64 random(7);
    // 48 << 20 is 50,331,648 bytes. That is a multiple of 8, so the loop below fills every byte
    // and leaves no zero tail.
    std::string bytes(48 << 20, '\0');
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t value = random();
      memcpy(&bytes[i], &value, 8);
    }
    write_text(app_.app() / "large.bin", bytes);
  }
  // The HOME override and the removal of XDG_CACHE_HOME must go together. Without either one, the
  // cache directory would resolve elsewhere and container() would name the wrong place.
  RunOptions options() const {
    RunOptions options;
    options.environment["HOME"] = home_.string();
    options.unset.push_back("XDG_CACHE_HOME");
    return options;
  }
  RunResult run(const std::vector<std::string>& arguments) const {
    return app_.run(arguments, options());
  }
  // This is the directory the template's {VERSION} level names. The build's own folder is the only
  // entry expected inside it after a successful run.
  fs::path container() const { return home_ / ".cache" / "acme" / "1.0.50.0"; }
  std::vector<fs::path> container_entries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(container())) entries.push_back(entry.path());
    return entries;
  }
  // The exact stderr line a run prints when it refuses a folder. The path it names is the spoiled
  // level, which can be either the build's folder or the container.
  std::string refused(const fs::path& path) const {
    return "Error, failed to open '" + path.string() + "' for writing.\n";
  }

  PackedApp app_;
  fs::path home_;
};

// Two stamps are equal only if the entry kept its inode and its status-change time. Replacing the
// entry breaks the first, and writing to it or changing its mode breaks the second.
struct FileStamp {
  ino_t inode;
  timespec changed;
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

// lstat reports links themselves rather than their targets. The root is stamped separately because
// recursive_directory_iterator never yields the directory it starts from.
std::map<std::string, FileStamp> stamps_of(const fs::path& root) {
  std::map<std::string, FileStamp> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status;
    EXPECT_EQ(lstat(entry.path().c_str(), &status), 0);
    stamps[entry.path().string()] = {status.st_ino, status.st_ctim};
  }
  struct stat status;
  EXPECT_EQ(lstat(root.c_str(), &status), 0);
  stamps[root.string()] = {status.st_ino, status.st_ctim};
  return stamps;
}

TEST_F(KeptFolder, MadeOnceAndUsedAsItStandsByEveryLaterRun) {
  pack();
  RunResult first = run({"read", "data/note.txt"});
  ASSERT_EQ(first.exit_code(), 0) << first.err;
  fs::path module = first.value("module");
  fs::path folder = module.parent_path();
  EXPECT_EQ(folder.parent_path(), container());
  // The build's folder name is 16 characters long.
  EXPECT_EQ(folder.filename().string().size(), 16u) << folder;
  EXPECT_EQ(module.filename(), "probe.so");
  EXPECT_EQ(first.value("beside-module"), "first build");
  for (const fs::path& level : {container(), folder}) {
    struct stat status;
    ASSERT_EQ(stat(level.c_str(), &status), 0);
    // Both the container and the build's folder must be private to the owner, mode 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << level;
  }
  // What a child would have: its own path as argument 0, the hand-over
  // variables.
  EXPECT_EQ(first.values("arg").front(), hex_of(app_.executable().string()));
  EXPECT_EQ(first.value("VARNEK_ONEFILE_DIRECTORY"), app_.executable().parent_path().string());
  EXPECT_EQ(first.value("VARNEK_ORIGINAL_ARGV0"), app_.executable().string());

  // The pause makes any rewrite by the next runs get a status-change time that differs from the
  // one recorded here.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto before = stamps_of(folder);
  RunResult second = run({"exit", "7"});
  EXPECT_EQ(second.exit_code(), 7) << second.err;
  EXPECT_EQ(second.value("module"), module.string());
  // An application that starts the launcher again runs from the same folder.
  RunResult nested = run({"nested"});
  EXPECT_EQ(nested.exit_code(), 5) << nested.err;
  EXPECT_EQ(nested.values("module"), std::vector<std::string>(2, module.string()));
  // Nothing was written again, nothing was removed, and no private copy
  // or per-run folder is left anywhere.
  EXPECT_TRUE(stamps_of(folder) == before);
  // Only the build's folder remains; no onefile_ copy is left next to it.
  EXPECT_EQ(container_entries(), std::vector<fs::path>{folder});
  EXPECT_TRUE(app_.temp_entries().empty());
}

TEST_F(KeptFolder, TwoFirstRunsAtOnceBothSucceedAndOneFolderRemains) {
  add_large_file();
  pack();
  std::vector<pid_t> runs;
  // Three first runs start at once. The large file keeps each of them unpacking long enough for
  // them to overlap.
  for (int i = 0; i < 3; ++i) runs.push_back(app_.start({"exit", "0"}, options()));
  std::set<std::string> modules;
  for (pid_t pid : runs) {
    RunResult result = wait_for(pid, app_.work());
    EXPECT_EQ(result.exit_code(), 0) << result.err;
    modules.insert(result.value("module"));
  }
  // All three runs ended up using the same folder.
  EXPECT_EQ(modules.size(), 1u);
  ASSERT_EQ(container_entries().size(), 1u);
  EXPECT_EQ(container_entries().front(), fs::path(*modules.begin()).parent_path());
}

TEST_F(KeptFolder, FirstRunKilledWhileUnpackingLeavesNothingTakenAsComplete) {
  add_large_file();
  pack();
  pid_t first = app_.start({"exit", "0"}, options());
  // Killed once its private copy holds files.
  bool copying = false;
  // Polls for at most 2000 tries with 1 ms sleeps. It stops as soon as any entry in the container
  // holds probe.so, which means a copy is under way.
  for (int i = 0; i < 2000 && !copying; ++i) {
    if (fs::exists(container())) {
      for (const fs::path& entry : container_entries()) {
        if (fs::exists(entry / "probe.so")) copying = true;
      }
    }
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The kill is sent even if no copy was seen. The assertions after the wait then tell the two
  // cases apart.
  kill(first, SIGKILL);
  RunResult killed = wait_for(first, app_.work());
  ASSERT_TRUE(copying) << "the first run ended before it was killed";
  ASSERT_TRUE(killed.signalled_by(SIGKILL));
  ASSERT_EQ(container_entries().size(), 1u);
  fs::path left = container_entries().front();
  // rfind with start 0 returns 0 only when the name begins with "onefile_". So the only thing left
  // is a private copy, not a finished folder.
  EXPECT_EQ(left.filename().string().rfind("onefile_", 0), 0u) << left;

  RunResult next = run({"read", "large.bin"});
  EXPECT_EQ(next.exit_code(), 0) << next.err;
  fs::path folder = fs::path(next.value("module")).parent_path();
  // The next run holds the whole file, 48 << 20 bytes, and not the killed run's partial copy.
  EXPECT_EQ(fs::file_size(folder / "large.bin"), size_t{48} << 20);
  // The half-made copy went with the next first run.
  EXPECT_EQ(container_entries(), std::vector<fs::path>{folder});
}

// What temp cleaners, disk clean-up tools and full disks do to a kept
// folder is found by the next start, which unpacks the build again in its
// place, says so in one line, and runs the application with the right files.
TEST_F(KeptFolder, DamagedFolderIsRepairedByTheNextStart) {
  write_text(app_.app() / "data" / "sub" / "other.txt", "other");
  pack();
  RunResult first = run({"read", "data/note.txt"});
  ASSERT_EQ(first.exit_code(), 0) << first.err;
  const fs::path folder = fs::path(first.value("module")).parent_path();
  // Each damage is applied to the folder that the previous iteration repaired, so every case
  // starts from a complete folder.
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"a data file rewritten", [&] { write_text(folder / "data" / "note.txt", "other text"); }},
      {"a data file emptied", [&] { fs::resize_file(folder / "data" / "note.txt", 0); }},
      {"a data file deleted", [&] { fs::remove(folder / "data" / "note.txt"); }},
      {"a data folder deleted", [&] { fs::remove_all(folder / "data" / "sub"); }},
      {"the module cut in half",
       [&] { fs::resize_file(folder / "probe.so", fs::file_size(folder / "probe.so") / 2); }},
      {"the module deleted", [&] { fs::remove(folder / "probe.so"); }},
      {"the folder emptied",
       [&] {
         // Removes everything inside the folder but leaves the folder itself in place.
         for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    damage.apply();
    RunResult repaired = run({"read", "data/note.txt"});
    EXPECT_EQ(repaired.exit_code(), 0) << repaired.err;
    // The repair names the folder and prints exactly one line. It reuses the same folder rather
    // than making a new one.
    EXPECT_EQ(repaired.err, "repaired damaged folder '" + folder.string() + "'\n");
    EXPECT_EQ(repaired.value("beside-module"), "first build");
    EXPECT_EQ(repaired.value("module"), (folder / "probe.so").string());
    // The nested file comes back even after its folder was deleted, so the repair restores the
    // whole tree and not just the file that was read.
    EXPECT_EQ(read_text(folder / "data" / "sub" / "other.txt"), "other");
    EXPECT_EQ(container_entries(), std::vector<fs::path>{folder});
    // A silent follow-up run shows the repair left a folder that passes its check.
    RunResult next = run({"exit", "0"});
    EXPECT_EQ(next.exit_code(), 0);
    EXPECT_EQ(next.err, "");
  }
}

// A copy that a first run killed from outside left behind goes with the
// next start, also once the build's folder stands.
TEST_F(KeptFolder, CopyAKilledFirstRunLeftGoesWithAWarmStart) {
  pack();
  RunResult first = run({"exit", "0"});
  ASSERT_EQ(first.exit_code(), 0) << first.err;
  const fs::path folder = fs::path(first.value("module")).parent_path();
  // A name in the shape of a first run's private copy. It sits beside a finished folder, so the
  // next start has to clean it up on a warm start.
  fs::path left = container() / "onefile_4000000_000001_AAAAAAAAAAA";
  write_text(left / "probe.so", "half");
  RunResult warm = run({"exit", "0"});
  EXPECT_EQ(warm.exit_code(), 0) << warm.err;
  EXPECT_EQ(container_entries(), std::vector<fs::path>{folder});
}

TEST_F(KeptFolder, RebuildWithTheSameVersionRunsItsOwnFiles) {
  pack();
  RunResult old_build = run({"read", "data/note.txt"});
  ASSERT_EQ(old_build.exit_code(), 0) << old_build.err;
  write_text(app_.app() / "data" / "note.txt", "second build");
  pack();
  RunResult new_build = run({"read", "data/note.txt"});
  ASSERT_EQ(new_build.exit_code(), 0) << new_build.err;
  EXPECT_EQ(new_build.value("beside-module"), "second build");
  // Same version but different contents gives a different folder, so the old build's folder is
  // never overwritten.
  EXPECT_NE(new_build.value("module"), old_build.value("module"));
  // The folder of the other build is still there for its live runs.
  EXPECT_EQ(read_text(fs::path(old_build.value("module")).parent_path() / "data" / "note.txt"),
            "first build");
}

// Whoever else may write to the folder, or put a link in its place, could
// change what runs: such a folder is never used.
TEST_F(KeptFolder, FolderOthersMayChangeIsRefused) {
  pack();
  RunResult first = run({"exit", "0"});
  ASSERT_EQ(first.exit_code(), 0) << first.err;
  fs::path folder = fs::path(first.value("module")).parent_path();
  // A full copy of the folder, used as a link target that looks valid but lies elsewhere.
  fs::path copy = home_ / "copy";
  fs::copy(folder, copy, fs::copy_options::recursive);

  struct Case {
    const char* what;
    std::function<fs::path()> spoil;
    std::function<void()> mend;
  };
  // spoil returns the path the refusal must name, and mend undoes the damage. Each case is checked
  // on its own.
  std::vector<Case> cases = {
      {"the build's folder writable by others",
       [&] {
         fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
         return folder;
       },
       [&] { fs::permissions(folder, fs::perms::others_write, fs::perm_options::remove); }},
      {"the template's folder writable by the group",
       [&] {
         fs::permissions(container(), fs::perms::group_write, fs::perm_options::add);
         return container();
       },
       [&] { fs::permissions(container(), fs::perms::group_write, fs::perm_options::remove); }},
      {"a link in place of the build's folder",
       [&] {
         fs::rename(folder, home_ / "moved");
         fs::create_directory_symlink(copy, folder);
         return folder;
       },
       [&] {
         fs::remove(folder);
         fs::rename(home_ / "moved", folder);
       }},
      {"a link in place of the template's folder",
       [&] {
         fs::rename(container(), home_ / "moved");
         fs::create_directory_symlink(home_ / "moved", container());
         return container();
       },
       [&] {
         fs::remove(container());
         fs::rename(home_ / "moved", container());
       }},
  };
  // Only root can give the folder to another owner. Without root the case is reported and left
  // out.
  if (geteuid() == 0) {
    cases.push_back({"the build's folder owned by another user",
                     [&] {
                       EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
                       return folder;
                     },
                     [&] { EXPECT_EQ(chown(folder.c_str(), 0, 0), 0); }});
  } else {
    std::cout << "SKIP the build's folder owned by another user: needs root to give it away\n";
  }
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    fs::path named = one.spoil();
    RunResult result = run({"exit", "0"});
    // A refused folder makes the run exit with 2, the refusal text is the only stderr, and the
    // probe writes nothing.
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_EQ(result.err, refused(named));
    EXPECT_EQ(result.out, "");  // the application never ran
    one.mend();
    // After mending, the folder works again, which keeps the next case's starting state clean.
    EXPECT_EQ(run({"exit", "0"}).exit_code(), 0);
  }
}

}  // namespace
