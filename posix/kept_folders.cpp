// A kept folder: made level by level, taken only when it is the user's own
// and nobody else may write to it, published by one rename, verified by its
// files' sizes at every start and, when damaged, exchanged for a new copy.
// Nothing waits for the file system's other data (no syncfs): a file that a
// power loss left short or empty is found by the next start's verification
// and unpacked again.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/unicode.h"
#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool is_directory(const char* path) {
  struct stat status;
  return sys::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the level that ends at path, private; one that exists stays as it is.
bool make_level(const char* path) {
  if (sys::mkdir(path, 0700) == 0) {
    sys::chmod(path, 0700);  // a umask that took the owner's bits would lock the user out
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
  int fd = sys::open(path, directory_flags);
  slash[1] = kept;
  if (fd < 0) return;
  sys::fsync(fd);
  sys::close(fd);
}

}  // namespace

bool make_directory_levels(const char16_t* path) {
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
  return make_level(text);
}

PrivateDirectory check_private_directory(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return PrivateDirectory::refused;
  struct stat status;
  if (sys::lstat(system_path.data, &status) != 0) {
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

bool publish_directory(const char16_t* from, const char16_t* to) {
  OwnedText source(to_utf8(from));
  OwnedText target(to_utf8(to));
  if (source.data == nullptr || target.data == nullptr) return 0;
  if (sys::renameat2(AT_FDCWD, source.data, AT_FDCWD, target.data, RENAME_NOREPLACE) != 0) {
    // A file system without the flag: a folder replaces only an empty one,
    // and the folder of a build is never empty.
    if ((errno != EINVAL && errno != ENOSYS) || sys::rename(source.data, target.data) != 0) {
      set_error_from_errno(errno);
      return 0;
    }
  }
  sync_parent_folder(target.data);
  return 1;
}

bool exchange_directories(const char16_t* from, const char16_t* to) {
  OwnedText source(to_utf8(from));
  OwnedText target(to_utf8(to));
  if (source.data == nullptr || target.data == nullptr) return 0;
  if (sys::renameat2(AT_FDCWD, source.data, AT_FDCWD, target.data, RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      set_error_from_errno(errno);
      return 0;
    }
    // A file system without the exchange: three steps through a name beside
    // the copy, which is this process's own: its name with another last
    // character, so that a run killed between the steps leaves a folder that
    // the next start's sweep takes as one of this process's copies.
    size_t length = strlen(source.data);
    OwnedText aside(strdup(source.data));
    if (aside.data == nullptr || length == 0) return 0;
    aside.data[length - 1] = aside.data[length - 1] == '-' ? '_' : '-';
    if (sys::rename(target.data, aside.data) != 0) {
      set_error_from_errno(errno);
      return 0;
    }
    if (sys::rename(source.data, target.data) != 0) {
      // The folder in use goes back to its place rather than wait aside
      // for the sweep.
      int error = errno;
      sys::rename(aside.data, target.data);
      set_error_from_errno(error);
      return 0;
    }
    if (sys::rename(aside.data, source.data) != 0) {
      set_error_from_errno(errno);
      return 0;
    }
  }
  sync_parent_folder(target.data);
  return 1;
}

Handle open_directory(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return invalid_handle;
  int fd = sys::open(system_path.data, directory_flags | O_NOFOLLOW);
  if (fd < 0) {
    set_error_from_errno(errno);
    return invalid_handle;
  }
  return handle_of_descriptor(HandleKind::directory, fd);
}

namespace {

// The folder of the file looked at last, open beneath the root: a build's
// files come folder by folder, so most lookups walk one component.
struct LastFolder {
  int root = -1;
  int fd = -1;
  char name[3 * 4096 + 1];
};
LastFolder last_folder;

void forget_last_folder() {
  if (last_folder.fd >= 0) sys::close(last_folder.fd);
  last_folder.root = -1;
  last_folder.fd = -1;
}

}  // namespace

void close_directory(Handle directory) {
  forget_last_folder();
  close_handle(directory);
}

// One fstatat beneath the file's folder, without an allocation: a start
// checks every file of a kept folder.
bool is_file_of_size_below(Handle directory, const char16_t* relative, uint64_t size) {
  Object* handle = from_handle(directory);
  char name[3 * 4096 + 1];
  if (handle == nullptr || convert_utf16_to_utf8(relative, name, sizeof name) >= sizeof name) {
    return 0;
  }
  int folder = handle->fd;
  const char* base = name;
  char* slash = strrchr(name, '/');
  if (slash != nullptr) {
    *slash = 0;
    if (last_folder.root != handle->fd || strcmp(last_folder.name, name) != 0) {
      forget_last_folder();
      last_folder.fd = sys::openat(handle->fd, name, directory_flags);
      last_folder.root = handle->fd;
      memcpy(last_folder.name, name, strlen(name) + 1);
    }
    folder = last_folder.fd;
    base = slash + 1;
  }
  struct stat status;
  return folder >= 0 && sys::fstatat(folder, base, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) == size;
}

}  // namespace posix
