// Nobody else's path: as a victim user (through setpriv, as root), a run
// whose folder lies below a level that another user owns, or that others may
// write to without the sticky bit, ends before anything is written, naming
// that level, and never loads a module from there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t victim = 4242;
constexpr uid_t other_user = 65534;  // nobody

class TrustedLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    char pattern[] = "/tmp/onefile-trust-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    app_.add_module(PROBE_MODULE, "probe.so");
  }
  void TearDown() override {
    if (!base_.empty()) fs::remove_all(base_);
  }

  // A level below the base with the given owner and mode.
  fs::path make_level(const fs::path& path, uid_t owner, mode_t mode) {
    fs::create_directories(path);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // An executable with the unpack template (the default when empty) that the
  // victim may run.
  fs::path pack(const std::string& unpack_dir) {
    std::vector<std::string> options = {"--level", "1"};
    if (!unpack_dir.empty()) options.insert(options.end(), {"--unpack-dir", unpack_dir});
    app_.pack_with("probe.so", options);
    fs::path executable = base_ / ("app" + std::to_string(++packed_));
    fs::copy_file(app_.executable(), executable);
    chmod(executable.c_str(), 0755);
    return executable;
  }

  // Runs the executable as the victim with TMPDIR and the umask.
  RunResult run_as_victim(const fs::path& executable, const fs::path& temp,
                          std::vector<std::string> arguments = {"exit", "7"},
                          const std::string& umask = "022") {
    RunOptions run_options;
    run_options.environment["TMPDIR"] = temp.string();
    run_options.environment["HOME"] = base_.string();
    std::vector<std::string> command = {"--reuid=" + std::to_string(victim),
                                        "--regid=" + std::to_string(victim),
                                        "--clear-groups",
                                        "sh",
                                        "-c",
                                        "umask " + umask + "; exec \"$0\" \"$@\"",
                                        executable.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program("/usr/bin/setpriv", command, run_options, app_.work());
  }

  fs::path base_;
  PackedApp app_;
  int packed_ = 0;
};

TEST_F(TrustedLevels, EveryLevelMustBeTheUsersOrRootsAndClosedToOthers) {
  struct Case {
    uid_t owner;
    mode_t mode;
    bool trusted;
  };
  const Case cases[] = {
      {victim, 0755, true},      {0, 0755, true},  {0, 01777, true}, {victim, 0700, true},
      {other_user, 0755, false}, {0, 0777, false}, {0, 0775, false}, {other_user, 01777, false},
      {victim, 0757, false},
  };
  // A folder per run, and a kept folder.
  const fs::path executables[] = {pack(""), pack("{TEMP}/acme/{VERSION}")};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.mode));
    fs::path level = make_level(base_ / "level", c.owner, c.mode);
    fs::path temp = make_level(level / "tmp", victim, 0700);
    for (const fs::path& executable : executables) {
      SCOPED_TRACE(executable);
      RunResult result = run_as_victim(executable, temp);
      if (c.trusted) {
        EXPECT_EQ(result.exit_code(), 7) << result.out << result.err;
      } else {
        EXPECT_EQ(result.exit_code(), 2) << result.out << result.err;
        EXPECT_EQ(result.err, "Error, failed to open '" + level.string() + "' for writing.\n");
        EXPECT_TRUE(fs::is_empty(temp));  // nothing written
      }
      fs::remove_all(temp / "acme");
    }
    fs::remove_all(level);
  }
}

// Links on the way are checked where they lie and where they lead: a link in
// a folder others may change (or one another user made, in a sticky folder)
// could be swapped between the check and the load; a trusted link to a
// folder below an open level leads there.
TEST_F(TrustedLevels, LinksAreCheckedWhereTheyLieAndWhereTheyLead) {
  fs::path open = make_level(base_ / "open", 0, 0777);
  fs::path sticky = make_level(base_ / "sticky", 0, 01777);
  fs::path own = make_level(base_ / "own", victim, 0700);
  fs::path target = make_level(own / "tmp", victim, 0700);
  fs::path open_target = make_level(open / "tmp", victim, 0700);
  auto link = [](const fs::path& to, const fs::path& at, uid_t owner) {
    fs::create_symlink(to, at);
    EXPECT_EQ(lchown(at.c_str(), owner, owner), 0);
    return at;
  };
  struct Case {
    const char* what;
    fs::path temp;
    fs::path refused;  // empty: it runs
  };
  const Case cases[] = {
      {"a link in an open folder", link(target, open / "link", victim), open},
      {"another user's link in a sticky folder", link(target, sticky / "theirs", other_user),
       sticky / "theirs"},
      {"the user's link in a sticky folder", link(target, sticky / "mine", victim), {}},
      {"root's link to below an open folder", link(open_target, base_ / "to-open", 0), open},
      {"a link at a middle level", link(own, base_ / "middle", 0) / "tmp", {}},
  };
  const fs::path executables[] = {pack(""), pack("{TEMP}/acme/{VERSION}")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& executable : executables) {
      SCOPED_TRACE(executable);
      RunResult result = run_as_victim(executable, c.temp);
      if (c.refused.empty()) {
        EXPECT_EQ(result.exit_code(), 7) << result.out << result.err;
      } else {
        EXPECT_EQ(result.exit_code(), 2) << result.out << result.err;
        EXPECT_EQ(result.err, "Error, failed to open '" + c.refused.string() + "' for writing.\n");
      }
      fs::remove_all(target / "acme");
      fs::remove_all(open_target / "acme");
    }
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_TRUE(fs::is_empty(open_target));
  }
}

// The must-show case: another user made the kept folder's level first, open
// to all; the victim's run refuses it and never loads a module from it.
TEST_F(TrustedLevels, KeptFolderBelowALevelAnotherUserMadeIsRefused) {
  fs::path temp = make_level(base_ / "tmp", victim, 01777);
  fs::path acme = make_level(temp / "acme", other_user, 0777);
  // What the other user would have the victim run.
  fs::path planted = make_level(acme / "1.0.50.0", other_user, 0777);
  RunResult result = run_as_victim(pack("{TEMP}/acme/{VERSION}"), temp);
  EXPECT_EQ(result.exit_code(), 2) << result.out << result.err;
  EXPECT_EQ(result.err, "Error, failed to open '" + acme.string() + "' for writing.\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(fs::is_empty(planted));
}

// The levels the launcher makes are the user's, whatever the umask: a umask
// that takes the owner's own bits neither stops the run nor leaves a folder.
TEST_F(TrustedLevels, OddUmasksStillUnpackAndLeaveNothing) {
  write_text(app_.app() / "sub" / "deeper" / "data.txt", "packed data");
  fs::path temp = make_level(base_ / "tmp", victim, 0700);
  const fs::path executables[] = {pack(""), pack("{TEMP}/kept/{VERSION}")};
  for (const char* umask : {"0177", "0277", "0777"}) {
    for (const fs::path& executable : executables) {
      SCOPED_TRACE(std::string(umask) + " " + executable.string());
      RunResult result = run_as_victim(executable, temp, {"read", "sub/deeper/data.txt"}, umask);
      EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
      EXPECT_EQ(result.value("beside-module"), "packed data") << result.out;
      fs::remove_all(temp / "kept");
      EXPECT_TRUE(fs::is_empty(temp));
    }
  }
}

// A folder per run below levels that do not exist yet: they are made as a
// kept folder's are, the user's own and closed to others whatever the
// umask, and stay (empty) when the run's folder goes.
TEST_F(TrustedLevels, PerRunFolderBelowMissingLevelsHasThemMade) {
  fs::path temp = make_level(base_ / "tmp", victim, 0700);
  fs::path executable = pack("{TEMP}/sub/deeper/run_{PID}_{RANDOM}");
  for (const char* umask : {"022", "0777"}) {
    SCOPED_TRACE(umask);
    RunResult result = run_as_victim(executable, temp, {"exit", "7"}, umask);
    EXPECT_EQ(result.exit_code(), 7) << result.out << result.err;
    for (const fs::path& level : {temp / "sub", temp / "sub" / "deeper"}) {
      struct stat status {};
      ASSERT_EQ(stat(level.c_str(), &status), 0) << level;
      EXPECT_EQ(status.st_uid, victim) << level;
      EXPECT_EQ(status.st_mode & 0777, 0700u) << level;
    }
    EXPECT_TRUE(fs::is_empty(temp / "sub" / "deeper"));
    fs::remove_all(temp / "sub");
  }
}

// A run as root with the user's HOME (sudo -E) makes nothing in it: the
// user's levels are not root's to fill.
TEST_F(TrustedLevels, RootMakesNothingBelowAnotherUsersHome) {
  fs::path home = make_level(base_ / "home", victim, 0755);
  app_.pack_with("probe.so", {"--level", "1", "--unpack-dir", "{HOME}/.cache/acme/{VERSION}"});
  RunOptions options;
  options.environment["HOME"] = home.string();
  RunResult result = app_.run({"exit", "7"}, options);
  EXPECT_EQ(result.exit_code(), 2) << result.out << result.err;
  EXPECT_EQ(result.err, "Error, failed to open '" + home.string() + "' for writing.\n");
  EXPECT_TRUE(fs::is_empty(home));
}

}  // namespace
