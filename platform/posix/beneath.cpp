// The extraction directory and its entries. The directory is made private
// and opened at once; every entry below it is made relative to that handle,
// one level at a time, never through a symbolic link and never taking over a
// file that already exists. Whatever happens to the directory's path in the
// temp folder afterwards (another user renaming it and putting a link in its
// place), not one byte is written anywhere else.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The directory of the last entry, kept open: the files of one directory
// cost one open between them.
struct ParentCache {
  int root_fd = -1;
  char* path = nullptr;  // relative to the root; from malloc
  int fd = -1;
} parent_cache;

void forget_parent() {
  if (parent_cache.fd >= 0) close(parent_cache.fd);
  free(parent_cache.path);
  parent_cache = ParentCache{};
}

// Opens the directory at the relative path (levels separated by "/") below
// root_fd, one level at a time, following no link. -1 with errno set.
int open_below(int root_fd, const char* path) {
  int fd = dup(root_fd);
  if (fd < 0) return -1;
  const char* level = path;
  for (;;) {
    const char* end = strchr(level, '/');
    size_t length = end != nullptr ? static_cast<size_t>(end - level) : strlen(level);
    char name[NAME_MAX + 1];
    if (length > NAME_MAX) {
      close(fd);
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(name, level, length);
    name[length] = 0;
    int next = openat(fd, name, directory_flags);
    int error = errno;
    close(fd);
    if (next < 0) {
      errno = error;
      return -1;
    }
    fd = next;
    if (end == nullptr) return fd;
    level = end + 1;
  }
}

// The handle of the directory that holds the entry at relative, and the
// entry's own name in it; -1 with the last error set.
int open_parent(const Handle* root, const char* relative, const char** name) {
  const char* slash = strrchr(relative, '/');
  if (slash == nullptr) {
    *name = relative;
    return root->fd;
  }
  *name = slash + 1;
  size_t length = static_cast<size_t>(slash - relative);
  if (parent_cache.fd >= 0 && parent_cache.root_fd == root->fd &&
      strlen(parent_cache.path) == length && memcmp(parent_cache.path, relative, length) == 0) {
    return parent_cache.fd;
  }
  forget_parent();
  char* path = static_cast<char*>(malloc(length + 1));
  if (path == nullptr) {
    set_error_from_errno(ENOMEM);
    return -1;
  }
  memcpy(path, relative, length);
  path[length] = 0;
  int fd = open_below(root->fd, path);
  if (fd < 0) {
    set_error_from_errno(errno);
    free(path);
    return -1;
  }
  parent_cache = ParentCache{root->fd, path, fd};
  return fd;
}

// A directory that was made a moment ago must be empty: one that is not was
// put there by someone else, and is not taken over.
bool is_empty_directory(int fd) {
  DIR* listing = list_directory(fd);
  if (listing == nullptr) return false;
  bool empty = true;
  while (dirent* entry = readdir(listing)) {
    if (!is_dot_entry(entry->d_name)) empty = false;
  }
  closedir(listing);
  return empty;
}

// A umask that takes the owner's own bits (0177, 0777) would make entries
// the run cannot enter or read: they are made as if it were 077. The usual
// umask costs nothing here; the application keeps the user's.
mode_t user_umask() {
  static mode_t found = static_cast<mode_t>(-1);
  if (found == static_cast<mode_t>(-1)) {
    found = umask(077);
    umask(found);
  }
  return found;
}

struct OwnerBits {
  mode_t restore = static_cast<mode_t>(-1);
  OwnerBits() {
    if ((user_umask() & S_IRWXU) != 0) restore = umask(077);
  }
  ~OwnerBits() {
    if (restore != static_cast<mode_t>(-1)) umask(restore);
  }
  OwnerBits(const OwnerBits&) = delete;
  OwnerBits& operator=(const OwnerBits&) = delete;
};

}  // namespace

void forget_directory(Handle* root) {
  if (parent_cache.root_fd == root->fd) forget_parent();
}

HANDLE make_private_directory(LPCWSTR path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return INVALID_HANDLE_VALUE;
  OwnerBits owner_bits;
  // Another start's sweep may find the directory between its making and its
  // lock, and remove it: a directory that is gone once locked is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (mkdir(system_path.data, 0700) != 0) {
      set_error_from_errno(errno);
      return INVALID_HANDLE_VALUE;
    }
    // Between mkdir and open another user who may write to the temp folder
    // could put something else there: only a private, empty directory of
    // this user is the one just made.
    int fd = open(system_path.data, directory_flags);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      set_error_from_errno(errno);
      return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0 ||
        !is_empty_directory(fd)) {
      close(fd);
      set_error_from_errno(EEXIST);
      return INVALID_HANDLE_VALUE;
    }
    fchmod(fd, 0700);  // a umask that took the owner's bits would lock the run out
    // In use from here on; a sweep that got here first has removed it.
    flock(fd, LOCK_SH);
    if (fstat(fd, &status) != 0 || status.st_nlink == 0) {
      close(fd);
      continue;
    }
    hold_directory_descriptor(fd);
    return handle_of_descriptor(HandleKind::directory, fd);
  }
  set_error_from_errno(ENOENT);
  return INVALID_HANDLE_VALUE;
}

DirectoryOutcome make_directory_below(HANDLE root, LPCWSTR relative) {
  OwnedText path(to_utf8(relative));
  if (path.data == nullptr) return DirectoryOutcome::failed;
  const char* name = nullptr;
  int parent = open_parent(from_handle(root), path.data, &name);
  if (parent < 0) return DirectoryOutcome::failed;
  OwnerBits owner_bits;
  if (mkdirat(parent, name, 0700) == 0) return DirectoryOutcome::made;
  if (errno == EEXIST) return DirectoryOutcome::exists;
  set_error_from_errno(errno);
  return DirectoryOutcome::failed;
}

HANDLE create_file_below(HANDLE root, LPCWSTR relative) {
  OwnedText path(to_utf8(relative));
  if (path.data == nullptr) return INVALID_HANDLE_VALUE;
  const char* name = nullptr;
  int parent = open_parent(from_handle(root), path.data, &name);
  if (parent < 0) return INVALID_HANDLE_VALUE;
  // Owner-only; the execute bit lets an application run the helper programs
  // it carries.
  OwnerBits owner_bits;
  int fd = openat(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    set_error_from_errno(errno);
    return INVALID_HANDLE_VALUE;
  }
  return handle_of_descriptor(HandleKind::file, fd);
}

}  // namespace posix
