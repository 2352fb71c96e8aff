// Whether a run's folder is in use, told by locks the system holds for open
// descriptors, never by process ids or clocks: every launcher process that
// runs from a folder holds a shared flock on a descriptor of its own, which
// the application's descendants inherit; a folder is removed only by whoever
// takes the lock exclusively, without waiting. So a run seen from another
// PID namespace, an application that outlives its launcher and a helper it
// left behind keep their folder, and it goes once the last of them ends.
// (systemd-tmpfiles honours the same lock on directories.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

constexpr int most_holds = 4;
int held[most_holds];
int held_count;
int claimed = -1;

void remember_hold(int fd) {
  if (held_count < most_holds) held[held_count++] = fd;
}

}  // namespace

void hold_directory_descriptor(int fd) {
  sys::flock(fd, LOCK_SH);
  remember_hold(fd);
}

void hold_directory(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return;
  // Not closed when a program starts: the application's descendants keep
  // the folder in use as long as they live. Above the standard streams.
  int opened = sys::open(system_path.data, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (opened < 0) return;
  int fd = opened >= 3 ? opened : sys::dup_at_least(opened, 3);
  if (fd != opened) sys::close(opened);
  if (fd >= 0) hold_directory_descriptor(fd);
}

bool claim_directory(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  for (int i = 0; i < held_count; ++i) sys::flock(held[i], LOCK_UN);
  int fd = sys::open(system_path.data, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // gone already, or not a folder to enter
  if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    sys::close(fd);
    return 0;
  }
  // Kept until the process ends: nobody takes the folder up meanwhile.
  if (claimed >= 0) sys::close(claimed);
  claimed = fd;
  return 1;
}

int lock_unused_directory(const char* path) {
  int fd = sys::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  sys::close(fd);
  return -1;
}

}  // namespace posix
