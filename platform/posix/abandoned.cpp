// Folders and processes for the removal of directories that earlier runs
// left: listing the temp folder, and whether a directory's maker is gone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"
#include "platform/unicode.h"

namespace posix {
namespace {

// Seconds since the epoch at which the process started, or -1.
long long process_start_time(pid_t pid) {
  char name[64];
  snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
  FILE* stat_file = fopen(name, "re");
  if (stat_file == nullptr) return -1;
  char line[1024];
  bool read = fgets(line, sizeof line, stat_file) != nullptr;
  fclose(stat_file);
  // The command name in parentheses may hold blanks: the fields after it
  // begin at the last ")". The start time is field 22, in clock ticks since
  // boot; field 3 is the first after the name.
  const char* after_name = read ? strrchr(line, ')') : nullptr;
  unsigned long long ticks = 0;
  if (after_name == nullptr ||
      sscanf(after_name + 1,
             " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
             &ticks) != 1) {
    return -1;
  }
  // The boot's moment on the wall clock, from the two clocks now (reading
  // /proc/stat for it costs a millisecond on a machine with many CPUs).
  timespec wall{}, since_boot{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_BOOTTIME, &since_boot);
  long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return -1;
  long long boot = static_cast<long long>(wall.tv_sec) - since_boot.tv_sec;
  return boot + static_cast<long long>(ticks / static_cast<unsigned long long>(ticks_per_second));
}

}  // namespace

HANDLE open_listing(LPCWSTR folder) {
  OwnedText path(to_utf8(folder));
  if (path.data == nullptr) return nullptr;
  DIR* listing = opendir(path.data);
  if (listing == nullptr) set_error_from_errno(errno);
  return listing;
}

BOOL next_listed_name(HANDLE listing, LPWSTR name, DWORD capacity) {
  for (;;) {
    dirent* entry = readdir(static_cast<DIR*>(listing));
    if (entry == nullptr) return 0;
    if (is_dot_entry(entry->d_name)) continue;
    if (convert_utf8_to_utf16(entry->d_name, name, capacity) < capacity) return 1;
  }
}

void close_listing(HANDLE listing) { closedir(static_cast<DIR*>(listing)); }

BOOL is_abandoned_directory(LPCWSTR path, DWORD maker_id) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  struct statx status;
  if (statx(AT_FDCWD, system_path.data, AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_UID | STATX_MTIME | STATX_BTIME, &status) != 0) {
    return 0;
  }
  if (!S_ISDIR(status.stx_mode) || status.stx_uid != geteuid()) return 0;
  auto maker = static_cast<pid_t>(maker_id);
  if (maker <= 0) return 0;
  if (kill(maker, 0) != 0 && errno == ESRCH) return 1;
  // Alive: the id may name another process by now. One that started after
  // the directory was made cannot have made it (a second of slack for the
  // clock's steps).
  long long made =
      (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_sec : status.stx_mtime.tv_sec;
  long long started = process_start_time(maker);
  return started >= 0 && started > made + 1 ? 1 : 0;
}

}  // namespace posix
