// Folders for the removal of directories that earlier runs left: listing the
// temp folder, and whether a directory is left and unused.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unicode.h"
#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {

Handle open_listing(const char16_t* folder) {
  OwnedText path(to_utf8(folder));
  if (path.data == nullptr) return nullptr;
  DIR* listing = sys::opendir(path.data);
  if (listing == nullptr) set_error_from_errno(errno);
  return listing;
}

bool next_listed_name(Handle listing, char16_t* name, uint32_t capacity) {
  for (;;) {
    dirent* entry = sys::readdir(static_cast<DIR*>(listing));
    if (entry == nullptr) return 0;
    if (is_dot_entry(entry->d_name)) continue;
    if (convert_utf8_to_utf16(entry->d_name, name, capacity) < capacity) return 1;
  }
}

void close_listing(Handle listing) { sys::closedir(static_cast<DIR*>(listing)); }

// Liveness is the lock's (directory_locks.cpp).
bool remove_if_abandoned(const char16_t* path, uint32_t) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  struct statx status;
  if (sys::statx(AT_FDCWD, system_path.data, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID,
                 &status) != 0) {
    return 0;
  }
  if (!S_ISDIR(status.stx_mode) || status.stx_uid != geteuid()) return 0;
  // Held until it is gone: a start that made it a moment ago and has not
  // locked it yet waits, finds it removed and makes another.
  int lock = lock_unused_directory(system_path.data);
  if (lock < 0) return 0;
  remove_tree(path);
  sys::close(lock);
  return 1;
}

}  // namespace posix
