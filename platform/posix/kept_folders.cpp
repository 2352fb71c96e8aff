// A kept folder: made level by level, taken only when it is the user's own
// and nobody else may write to it, and published by one rename once what
// was written into its private copy is on disk.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool is_directory(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the level that ends at path, private; one that exists stays as it is.
bool make_level(const char* path) {
  if (mkdir(path, 0700) == 0) {
    chmod(path, 0700);  // a umask that took the owner's bits would lock the user out
    return true;
  }
  int error = errno;
  if (error == EEXIST || is_directory(path)) return true;
  set_error_from_errno(error);
  return false;
}

// The folder that holds path made durable: a rename in it is on disk.
void sync_parent_folder(char* path) {
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return;
  char kept = slash[1];
  slash[1] = 0;
  int fd = open(path, directory_flags);
  slash[1] = kept;
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

BOOL make_directory_levels(LPCWSTR path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  char* text = system_path.data;
  for (char* cursor = text + 1; *cursor != 0; ++cursor) {
    if (*cursor != '/') continue;
    *cursor = 0;
    bool made = make_level(text);
    *cursor = '/';
    if (!made) return 0;
  }
  return make_level(text) ? 1 : 0;
}

PrivateDirectory check_private_directory(LPCWSTR path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return PrivateDirectory::refused;
  struct stat status;
  if (lstat(system_path.data, &status) != 0) {
    if (errno == ENOENT) return PrivateDirectory::missing;
    set_error_from_errno(errno);
    return PrivateDirectory::refused;
  }
  int error = 0;
  if (S_ISLNK(status.st_mode)) {
    error = ELOOP;
  } else if (!S_ISDIR(status.st_mode)) {
    error = ENOTDIR;
  } else if (status.st_uid != geteuid() || (status.st_mode & 022) != 0) {
    error = EACCES;
  }
  if (error == 0) return PrivateDirectory::usable;
  set_error_from_errno(error);
  return PrivateDirectory::refused;
}

BOOL publish_directory(LPCWSTR from, LPCWSTR to) {
  OwnedText source(to_utf8(from));
  OwnedText target(to_utf8(to));
  if (source.data == nullptr || target.data == nullptr) return 0;
  // Every file of the copy on disk before its name says it is complete: one
  // call for the file system, far cheaper than one per file.
  int fd = open(source.data, directory_flags | O_NOFOLLOW);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
  if (renameat2(AT_FDCWD, source.data, AT_FDCWD, target.data, RENAME_NOREPLACE) != 0) {
    // A file system without the flag: a folder replaces only an empty one,
    // and the folder of a build is never empty.
    if ((errno != EINVAL && errno != ENOSYS) || rename(source.data, target.data) != 0) {
      set_error_from_errno(errno);
      return 0;
    }
  }
  sync_parent_folder(target.data);
  return 1;
}

}  // namespace posix
