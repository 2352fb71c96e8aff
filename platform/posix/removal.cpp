// SHFileOperationW's FO_DELETE: a silent, permanent, recursive removal. It
// never follows a symbolic link (a link is removed as a link) and never
// descends into another file system mounted below the directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

constexpr int directory_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empties the directory open as fd, which lies on device; true when all of
// its contents went.
bool remove_contents(int fd, dev_t device) {
  // Our own directory may have been made read-only: its entries can only go
  // once it is writable again.
  struct stat status;
  if (fstat(fd, &status) == 0 && status.st_uid == geteuid() &&
      (status.st_mode & S_IRWXU) != S_IRWXU) {
    fchmod(fd, status.st_mode | S_IRWXU);
  }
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
      int child = openat(fd, name, directory_open_flags);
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

void remove_tree(const char* path) {
  int fd = open(path, directory_open_flags);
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

int SHFileOperationW(SHFILEOPSTRUCTW* operation) {
  if (operation->wFunc != FO_DELETE) return ENOTSUP;
  // A list of paths, each terminated, ended by an empty one.
  for (const char16_t* path = operation->pFrom; *path != 0;) {
    OwnedText system_path(to_utf8(path));
    if (system_path.data == nullptr) return ENOMEM;
    remove_tree(system_path.data);
    while (*path != 0) ++path;
    ++path;
  }
  operation->fAnyOperationsAborted = 0;
  return 0;
}

}  // namespace posix
