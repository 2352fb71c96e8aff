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
#include <climits>
#include <cstring>

#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The levels of the last entry's folder, each kept open: a file in the same
// folder costs no lookup, and a new folder beside or below costs one mkdirat
// and one openat, however deep it lies.
constexpr size_t most_levels = 128;
struct Levels {
  int root_fd = -1;
  // The folder's path relative to the root; levels[i] is open on its first
  // ends[i] bytes.
  char path[PATH_MAX];
  size_t count = 0;
  size_t ends[most_levels];
  int fds[most_levels];
  // The folder itself, when it lies deeper than the levels kept.
  int deep_fd = -1;
} levels;

void close_levels_from(size_t kept) {
  for (size_t i = kept; i < levels.count; ++i) sys::close(levels.fds[i]);
  if (levels.count > kept) levels.count = kept;
  if (levels.deep_fd >= 0) sys::close(levels.deep_fd);
  levels.deep_fd = -1;
}

void forget_levels() {
  close_levels_from(0);
  levels.root_fd = -1;
}

// How many of the open levels lead to the folder of length bytes at the
// start of path.
size_t count_shared_levels(const char* path, size_t length) {
  size_t shared = 0;
  while (shared < levels.count) {
    size_t end = levels.ends[shared];
    if (end > length || (end < length && path[end] != '/') || memcmp(levels.path, path, end) != 0) {
      break;
    }
    ++shared;
  }
  return shared;
}

// Opens the folder of the first length bytes of relative below root_fd,
// from its deepest level still open, one level at a time, following no
// link. -1 with the last error set.
int open_folder(int root_fd, const char* relative, size_t length) {
  if (levels.root_fd != root_fd) {
    forget_levels();
    levels.root_fd = root_fd;
  }
  if (length >= sizeof levels.path) {
    set_error_from_errno(ENAMETOOLONG);
    return -1;
  }
  size_t shared = count_shared_levels(relative, length);
  bool whole = shared > 0 && levels.ends[shared - 1] == length;
  if (whole) {
    close_levels_from(shared);
    return levels.fds[shared - 1];
  }
  if (levels.deep_fd >= 0 && shared == levels.count && strlen(levels.path) == length &&
      memcmp(levels.path, relative, length) == 0) {
    return levels.deep_fd;
  }
  close_levels_from(shared);
  memcpy(levels.path, relative, length);
  levels.path[length] = 0;
  int fd = shared > 0 ? levels.fds[shared - 1] : root_fd;
  size_t start = shared > 0 ? levels.ends[shared - 1] + 1 : 0;
  bool transient = false;  // fd is a level past those kept, to close once passed
  while (start <= length) {
    const char* slash = static_cast<const char*>(memchr(levels.path + start, '/', length - start));
    size_t end = slash != nullptr ? static_cast<size_t>(slash - levels.path) : length;
    if (end - start > NAME_MAX) {
      if (transient) sys::close(fd);
      set_error_from_errno(ENAMETOOLONG);
      return -1;
    }
    char name[NAME_MAX + 1];
    memcpy(name, levels.path + start, end - start);
    name[end - start] = 0;
    int next = sys::openat(fd, name, directory_flags);
    int error = errno;
    if (transient) sys::close(fd);
    if (next < 0) {
      set_error_from_errno(error);
      return -1;
    }
    fd = next;
    transient = levels.count == most_levels;
    if (!transient) {
      levels.ends[levels.count] = end;
      levels.fds[levels.count++] = fd;
    }
    start = end + 1;
  }
  if (transient) levels.deep_fd = fd;
  return fd;
}

// The handle of the directory that holds the entry at relative, and the
// entry's own name in it; -1 with the last error set.
int open_parent(const Object* root, const char* relative, const char** name) {
  const char* slash = strrchr(relative, '/');
  if (slash == nullptr) {
    *name = relative;
    return root->fd;
  }
  *name = slash + 1;
  return open_folder(root->fd, relative, static_cast<size_t>(slash - relative));
}

// A directory that was made a moment ago must be empty: one that is not was
// put there by someone else, and is not taken over.
bool is_empty_directory(int fd) {
  DIR* listing = list_directory(fd);
  if (listing == nullptr) return false;
  bool empty = true;
  while (dirent* entry = sys::readdir(listing)) {
    if (!is_dot_entry(entry->d_name)) empty = false;
  }
  sys::closedir(listing);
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

void forget_directory(Object* root) {
  if (levels.root_fd == root->fd) forget_levels();
}

Handle make_private_directory(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return invalid_handle;
  OwnerBits owner_bits;
  // Another start's sweep may find the directory between its making and its
  // lock, and remove it: a directory that is gone once locked is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (sys::mkdir(system_path.data, 0700) != 0) {
      set_error_from_errno(errno);
      return invalid_handle;
    }
    // Between mkdir and open another user who may write to the temp folder
    // could put something else there: only a private, empty directory of
    // this user is the one just made.
    int fd = sys::open(system_path.data, directory_flags);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      set_error_from_errno(errno);
      return invalid_handle;
    }
    struct stat status;
    if (sys::fstat(fd, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0 ||
        !is_empty_directory(fd)) {
      sys::close(fd);
      set_error_from_errno(EEXIST);
      return invalid_handle;
    }
    sys::fchmod(fd, 0700);  // a umask that took the owner's bits would lock the run out
    // In use from here on; a sweep that got here first has removed it.
    sys::flock(fd, LOCK_SH);
    if (sys::fstat(fd, &status) != 0 || status.st_nlink == 0) {
      sys::close(fd);
      continue;
    }
    hold_directory_descriptor(fd);
    return handle_of_descriptor(HandleKind::directory, fd);
  }
  set_error_from_errno(ENOENT);
  return invalid_handle;
}

DirectoryOutcome make_directory_below(Handle root, const char16_t* relative) {
  OwnedText path(to_utf8(relative));
  if (path.data == nullptr) return DirectoryOutcome::failed;
  const char* name = nullptr;
  int parent = open_parent(from_handle(root), path.data, &name);
  if (parent < 0) return DirectoryOutcome::failed;
  OwnerBits owner_bits;
  if (sys::mkdirat(parent, name, 0700) == 0) return DirectoryOutcome::made;
  if (errno == EEXIST) return DirectoryOutcome::exists;
  set_error_from_errno(errno);
  return DirectoryOutcome::failed;
}

Handle create_file_below(Handle root, const char16_t* relative) {
  OwnedText path(to_utf8(relative));
  if (path.data == nullptr) return invalid_handle;
  const char* name = nullptr;
  int parent = open_parent(from_handle(root), path.data, &name);
  if (parent < 0) return invalid_handle;
  // Owner-only; the execute bit lets an application run the helper programs
  // it carries.
  OwnerBits owner_bits;
  int fd = sys::openat(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    set_error_from_errno(errno);
    return invalid_handle;
  }
  return handle_of_descriptor(HandleKind::file, fd);
}

}  // namespace posix
