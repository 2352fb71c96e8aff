// Single calls of the Linux side failed through its kernel-call table, deep
// inside the removal and the trust walk: the run still ends as promised (the
// folder goes at a later attempt; a level that cannot be read is refused).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/copy_bounded.h"
#include "base/step_guard.h"
#include "launcher/cleanup.h"
#include "paths/extraction_directory.h"
#include "posix/kernel_calls.h"
#include "support/system_calls_guard.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class KernelCallsGuard {
 public:
  KernelCallsGuard() : saved_(posix::sys::kernel_calls) {}
  ~KernelCallsGuard() { posix::sys::kernel_calls = saved_; }
  KernelCallsGuard(const KernelCallsGuard&) = delete;
  KernelCallsGuard& operator=(const KernelCallsGuard&) = delete;

 private:
  posix::sys::KernelCalls saved_;
};

// The next calls on a path that ends with this name fail with this error.
std::string failing_name;
int failing_error = 0;
int failures_left = 0;

bool fails_now(const char* path) {
  std::string text = path;
  bool named = text == failing_name || text.ends_with("/" + failing_name);
  if (!named || failures_left == 0) return false;
  --failures_left;
  errno = failing_error;
  return true;
}

const posix::sys::KernelCalls& real = posix::sys::default_kernel_calls;

int failing_unlinkat(int at, const char* path, int flags) {
  return fails_now(path) ? -1 : real.unlinkat(at, path, flags);
}
int failing_openat(int at, const char* path, int flags, mode_t mode) {
  return fails_now(path) ? -1 : real.openat(at, path, flags, mode);
}
int failing_fstatat(int at, const char* path, struct stat* status, int flags) {
  return fails_now(path) ? -1 : real.fstatat(at, path, status, flags);
}
int failing_statx(int at, const char* path, int flags, unsigned mask, struct statx* status) {
  return fails_now(path) ? -1 : real.statx(at, path, flags, mask, status);
}
int failing_lstat(const char* path, struct stat* status) {
  return fails_now(path) ? -1 : real.lstat(path, status);
}
int failing_stat(const char* path, struct stat* status) {
  return fails_now(path) ? -1 : real.stat(path, status);
}
int failing_rename(const char* from, const char* to) {
  return fails_now(from) ? -1 : real.rename(from, to);
}
int failing_renameat2(int from_at, const char* from, int to_at, const char* to, unsigned flags) {
  return fails_now(from) ? -1 : real.renameat2(from_at, from, to_at, to, flags);
}
// A file system without renameat2's flags.
int renameat2_without_flags(int, const char*, int, const char*, unsigned) {
  errno = EINVAL;
  return -1;
}

void no_pause(uint32_t) {}

void write_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("x", file);
  fclose(file);
}

std::u16string wide(const fs::path& path) {
  std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

struct Fault {
  const char* call;
  const char* name;
  int error;
};

void install(const Fault& fault) {
  std::string call = fault.call;
  posix::sys::KernelCalls& calls = posix::sys::kernel_calls;
  if (call == "unlinkat") calls.unlinkat = failing_unlinkat;
  if (call == "openat") calls.openat = failing_openat;
  if (call == "fstatat") calls.fstatat = failing_fstatat;
  if (call == "statx") calls.statx = failing_statx;
  if (call == "lstat") calls.lstat = failing_lstat;
  if (call == "stat") calls.stat = failing_stat;
  if (call == "rename") calls.rename = failing_rename;
  if (call == "renameat2") calls.renameat2 = failing_renameat2;
  failing_name = fault.name;
  failing_error = fault.error;
}

// A removal step that keeps failing (a file that will not go, a folder that
// cannot be opened or looked at, a failing disk) leaves the folder, not
// taken for a mount; when the fault passes, the clean-up's retries remove it.
TEST(KernelFaults, RemovalThatFailsOnceEndsWithTheFolderGone) {
  const Fault faults[] = {
      {"unlinkat", "file.txt", EACCES}, {"unlinkat", "file.txt", EIO}, {"unlinkat", "inner", EBUSY},
      {"openat", "inner", EACCES},      {"openat", "inner", ENOENT},   {"fstatat", "inner", EIO},
      {"statx", "inner", ENOMEM},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.call) + " " + fault.name + " " + strerror(fault.error));
    TempDir temp;
    fs::path run = temp.path() / "onefile_1_000001_AAAAAAAAAAA";
    write_file(run / "top.txt");
    write_file(run / "inner" / "file.txt");
    write_file(run / "inner" / "deeper" / "more.txt");

    SystemCallsGuard system_guard;
    KernelCallsGuard kernel_guard;
    os::system_calls.sleep_ms = no_pause;
    install(fault);
    failures_left = 1000;
    EXPECT_EQ(os::remove_tree(wide(run).c_str()), os::Removal::left);
    EXPECT_TRUE(fs::exists(run));
    EXPECT_LT(failures_left, 1000);

    failures_left = 2;
    copy_bounded(extraction_directory, wide(run).c_str(), path_capacity);
    initialize_cleanup_lock();
    cleanup_armed = true;
    clean_up();
    cleanup_armed = false;
    EXPECT_FALSE(fs::exists(run));
    EXPECT_EQ(failures_left, 0);
  }
}

// A level of the path that cannot be looked at is refused before anything
// is made, with the message that names it; one that is not there yet ends
// the walk (the launcher makes it).
TEST(KernelFaults, TrustWalkThatCannotReadALevelRefusesIt) {
  TempDir temp;
  fs::path level = temp.path() / "acme";
  fs::path run = level / "cache" / "run";
  fs::create_directories(level / "cache");
  KernelCallsGuard kernel_guard;
  struct Case {
    Fault fault;
    bool refused;
  };
  const Case cases[] = {{{"lstat", "acme", EACCES}, true},
                        {{"lstat", "acme", EIO}, true},
                        {{"stat", "cache", EIO}, true},
                        {{"lstat", "acme", ENOENT}, false}};
  for (const Case& one : cases) {
    SCOPED_TRACE(std::string(one.fault.call) + " " + strerror(one.fault.error));
    install(one.fault);
    failures_left = 1;
    char16_t found[4096] = {};
    bool untrusted = os::find_untrusted_level(wide(run).c_str(), 0, found, 4096) != 0;
    EXPECT_EQ(untrusted, one.refused);
    if (one.refused) {
      fs::path named = one.fault.name == std::string("acme") ? level : level / "cache";
      EXPECT_EQ(std::u16string(found), wide(named));
    }
    EXPECT_EQ(failures_left, 0);
    posix::sys::kernel_calls = posix::sys::default_kernel_calls;
  }

  // The run's end: one line naming the level, exit code 2.
  copy_bounded(extraction_directory, wide(run).c_str(), path_capacity);
  install({"lstat", "acme", EIO});
  failures_left = 1;
  EXPECT_EXIT(require_trusted_levels(false), ::testing::ExitedWithCode(2),
              "^Error, failed to open '" + level.string() + "' for writing.\n$");
  EXPECT_FALSE(fs::exists(run));
}

std::string read_file(const fs::path& path) {
  std::string text;
  if (FILE* file = fopen(path.c_str(), "r")) {
    for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
    fclose(file);
  }
  return text;
}

void write_text_file(const fs::path& path, const char* text) {
  fs::create_directories(path.parent_path());
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs(text, file);
  fclose(file);
}

// A kept folder's copy put in place: a failing rename at any step leaves the
// folder in use where it was (never only aside, where the next start's sweep
// would take it), and the copy where it was made.
TEST(KernelFaults, KeptFolderSwapThatFailsLeavesTheFolderInPlace) {
  struct Case {
    const char* what;
    bool exchange;
    bool without_flags;
    Fault fault;
  };
  const Case cases[] = {
      {"publish, rename refused", false, false, {"renameat2", "copy", ENOSPC}},
      {"exchange refused", true, false, {"renameat2", "copy", EIO}},
      {"exchange in steps, the copy's move fails", true, true, {"rename", "copy", EIO}},
      {"exchange in steps, the folder's move aside fails", true, true, {"rename", "kept", EACCES}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    TempDir temp;
    fs::path kept = temp.path() / "kept";
    fs::path copy = temp.path() / "copy";
    if (one.exchange) write_text_file(kept / "note.txt", "in use");
    write_text_file(copy / "note.txt", "fresh");
    KernelCallsGuard kernel_guard;
    install(one.fault);
    if (one.without_flags) posix::sys::kernel_calls.renameat2 = renameat2_without_flags;
    failures_left = 1;
    bool done = one.exchange ? os::exchange_directories(wide(copy).c_str(), wide(kept).c_str())
                             : os::publish_directory(wide(copy).c_str(), wide(kept).c_str());
    EXPECT_EQ(done, 0);
    EXPECT_EQ(failures_left, 0);
    EXPECT_EQ(read_file(kept / "note.txt"), one.exchange ? "in use" : "");
    EXPECT_EQ(read_file(copy / "note.txt"), "fresh");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(temp.path())) entries.push_back(entry.path());
    EXPECT_EQ(entries.size(), one.exchange ? 2u : 1u);

    // Without the fault the steps complete: the copy in place, the old
    // folder where the copy was.
    if (one.exchange) {
      failures_left = 0;
      EXPECT_EQ(os::exchange_directories(wide(copy).c_str(), wide(kept).c_str()), 1);
      EXPECT_EQ(read_file(kept / "note.txt"), "fresh");
      EXPECT_EQ(read_file(copy / "note.txt"), "in use");
    }
  }
}

}  // namespace
