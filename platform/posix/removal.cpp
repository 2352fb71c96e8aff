// The removal of a directory tree: silent, permanent, recursive. It
// never follows a symbolic link (a link is removed as a link), never descends
// into another file system mounted below the directory, and empties folders
// of this user whatever their mode (an application may leave one at 000).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

// Opens the directory at name (below at) to empty it: first as a path only,
// which needs no access to the directory itself, then, once a directory of
// this user has full access for its owner again, for reading. -1 when it
// cannot be read.
int open_for_removal(int at, const char* name) {
  int path_fd = openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (path_fd < 0) return -1;
  struct stat status;
  if (fstat(path_fd, &status) == 0 && status.st_uid == geteuid() &&
      (status.st_mode & S_IRWXU) != S_IRWXU) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", path_fd);
    chmod(link, (status.st_mode & 07777) | S_IRWXU);
  }
  int fd = openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(path_fd);
  return fd;
}

// Empties the directory open as fd, which lies on device; true when all of
// its contents went.
bool remove_contents(int fd, dev_t device) {
  DIR* listing = list_directory(fd);
  if (listing == nullptr) return false;
  bool all_removed = true;
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (is_dot_entry(name)) continue;
    // Files and links go at once: only folders need a closer look.
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
      if (unlinkat(fd, name, 0) != 0) all_removed = false;
      continue;
    }
    struct stat entry_status;
    if (fstatat(fd, name, &entry_status, AT_SYMLINK_NOFOLLOW) != 0) {
      all_removed = false;
      continue;
    }
    if (S_ISDIR(entry_status.st_mode)) {
      if (entry_status.st_dev != device) {  // a mount point: leave what lies behind it
        all_removed = false;
        continue;
      }
      int child = open_for_removal(fd, name);
      bool emptied = child >= 0 && remove_contents(child, device);
      if (child >= 0) close(child);
      if (!emptied || unlinkat(fd, name, AT_REMOVEDIR) != 0) all_removed = false;
    } else if (unlinkat(fd, name, 0) != 0) {
      all_removed = false;
    }
  }
  closedir(listing);
  return all_removed;
}

void remove_tree_at(const char* path) {
  int fd = open_for_removal(AT_FDCWD, path);
  if (fd < 0) {
    // Not a directory (a file, or a link, which goes as a link).
    if (errno == ENOTDIR || errno == ELOOP) unlink(path);
    return;
  }
  struct stat status;
  bool emptied = fstat(fd, &status) == 0 && remove_contents(fd, status.st_dev);
  close(fd);
  if (emptied) rmdir(path);
}

}  // namespace

BOOL remove_tree(LPCWSTR path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  remove_tree_at(system_path.data);
  struct stat status;
  return lstat(system_path.data, &status) != 0 && errno == ENOENT ? 1 : 0;
}

}  // namespace posix
