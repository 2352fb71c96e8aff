// The removal of a directory tree: silent, permanent, recursive. It
// never follows a symbolic link (a link is removed as a link), never descends
// into anything mounted below the directory (another file system, or a bind
// mount of a folder of the same one, which shares its device), and empties
// folders of this user whatever their mode (an application may leave one at
// 000).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/removal_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

// Opens the directory at name (below at) to empty it: first as a path only,
// which needs no access to the directory itself, then, once a directory of
// this user has full access for its owner again, for reading. -1 when it
// cannot be read.
int open_for_removal(int at, const char* name) {
  int path_fd = sys::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (path_fd < 0) return -1;
  struct stat status;
  if (sys::fstat(path_fd, &status) == 0 && status.st_uid == geteuid() &&
      (status.st_mode & S_IRWXU) != S_IRWXU) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", path_fd);
    sys::chmod(link, (status.st_mode & 07777) | S_IRWXU);
  }
  int fd = sys::openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  sys::close(path_fd);
  return fd;
}

// Where the directory name below at lies: in the folder that holds it, or
// mounted there or lying elsewhere (another file system, a bind mount).
// Unknown when it cannot be looked at: not entered, but not taken for a
// mount either, so that a later attempt looks again.
enum class Placed { here, elsewhere, unknown };

Placed where_placed(int at, const char* name, const Placement& folder) {
  struct statx status;
  if (sys::statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) != 0) {
    return Placed::unknown;
  }
  if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return Placed::elsewhere;
  }
  if (folder.mount_known && (status.stx_mask & STATX_MNT_ID) != 0 &&
      status.stx_mnt_id != folder.mount) {
    return Placed::elsewhere;
  }
  return makedev(status.stx_dev_major, status.stx_dev_minor) != folder.device ? Placed::elsewhere
                                                                              : Placed::here;
}

}  // namespace

Placement placement_of(int fd) {
  Placement placement{};
  struct statx status;
  if (sys::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) == 0) {
    placement.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    placement.mount = status.stx_mnt_id;
    placement.mount_known = (status.stx_mask & STATX_MNT_ID) != 0;
  }
  return placement;
}

int open_folder_for_removal(int fd, const char* name, const Placement& placement, bool* met_mount) {
  Placed placed = where_placed(fd, name, placement);
  if (placed != Placed::here) {  // leave what lies behind it
    if (placed == Placed::elsewhere) *met_mount = true;
    return -1;
  }
  int child = open_for_removal(fd, name);
  if (child < 0) return -1;
  // Mounted between the look and the open: left as well.
  Placement inside = placement_of(child);
  if (inside.device != placement.device ||
      (inside.mount_known && placement.mount_known && inside.mount != placement.mount)) {
    sys::close(child);
    *met_mount = true;
    return -1;
  }
  return child;
}

bool remove_entry(int fd, const char* name, unsigned char type, const Placement& placement,
                  bool* met_mount) {
  // Files and links go at once: only folders need a closer look.
  if (type != DT_DIR && type != DT_UNKNOWN) return sys::unlinkat(fd, name, 0) == 0;
  struct stat status;
  if (sys::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(status.st_mode)) return sys::unlinkat(fd, name, 0) == 0;
  int child = open_folder_for_removal(fd, name, placement, met_mount);
  if (child < 0) return false;
  bool emptied = remove_contents(child, placement, met_mount);
  sys::close(child);
  return emptied && sys::unlinkat(fd, name, AT_REMOVEDIR) == 0;
}

bool remove_contents(int fd, const Placement& placement, bool* met_mount) {
  DIR* listing = list_directory(fd);
  if (listing == nullptr) return false;
  bool all_removed = true;
  while (dirent* entry = sys::readdir(listing)) {
    if (is_dot_entry(entry->d_name)) continue;
    if (!remove_entry(fd, entry->d_name, entry->d_type, placement, met_mount)) {
      all_removed = false;
    }
  }
  sys::closedir(listing);
  return all_removed;
}

namespace {

void remove_tree_at(const char* path, bool* met_mount) {
  int fd = open_for_removal(AT_FDCWD, path);
  if (fd < 0) {
    // Not a directory (a file, or a link, which goes as a link).
    if (errno == ENOTDIR || errno == ELOOP) sys::unlink(path);
    return;
  }
  Placement placement = placement_of(fd);
  // A large tree is emptied by two removers first; what they leave, and
  // the folders above where the tree fans out, go as always.
  remove_in_two(fd, placement, met_mount);
  bool emptied = remove_contents(fd, placement, met_mount);
  sys::close(fd);
  if (emptied) sys::rmdir(path);
}

}  // namespace

Removal remove_tree(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return Removal::left;
  bool met_mount = false;
  remove_tree_at(system_path.data, &met_mount);
  struct stat status;
  if (sys::lstat(system_path.data, &status) != 0 && errno == ENOENT) return Removal::removed;
  return met_mount ? Removal::left_mounted : Removal::left;
}

}  // namespace posix
