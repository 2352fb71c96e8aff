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

#include "platform/posix/posix_internal.h"
#include "platform/posix/removal_internal.h"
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

// Whether the directory name below at is mounted there, or lies elsewhere
// than the folder that holds it.
bool is_mounted_elsewhere(int at, const char* name, const Placement& folder) {
  struct statx status;
  if (statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) != 0) {
    return true;  // unknown: not entered
  }
  if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
  if (folder.mount_known && (status.stx_mask & STATX_MNT_ID) != 0 &&
      status.stx_mnt_id != folder.mount) {
    return true;
  }
  return makedev(status.stx_dev_major, status.stx_dev_minor) != folder.device;
}

}  // namespace

Placement placement_of(int fd) {
  Placement placement{};
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) == 0) {
    placement.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    placement.mount = status.stx_mnt_id;
    placement.mount_known = (status.stx_mask & STATX_MNT_ID) != 0;
  }
  return placement;
}

int open_folder_for_removal(int fd, const char* name, const Placement& placement, bool* met_mount) {
  if (is_mounted_elsewhere(fd, name, placement)) {  // leave what lies behind it
    *met_mount = true;
    return -1;
  }
  int child = open_for_removal(fd, name);
  if (child < 0) return -1;
  // Mounted between the look and the open: left as well.
  Placement inside = placement_of(child);
  if (inside.device != placement.device ||
      (inside.mount_known && placement.mount_known && inside.mount != placement.mount)) {
    close(child);
    *met_mount = true;
    return -1;
  }
  return child;
}

bool remove_entry(int fd, const char* name, unsigned char type, const Placement& placement,
                  bool* met_mount) {
  // Files and links go at once: only folders need a closer look.
  if (type != DT_DIR && type != DT_UNKNOWN) return unlinkat(fd, name, 0) == 0;
  struct stat status;
  if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(status.st_mode)) return unlinkat(fd, name, 0) == 0;
  int child = open_folder_for_removal(fd, name, placement, met_mount);
  if (child < 0) return false;
  bool emptied = remove_contents(child, placement, met_mount);
  close(child);
  return emptied && unlinkat(fd, name, AT_REMOVEDIR) == 0;
}

bool remove_contents(int fd, const Placement& placement, bool* met_mount) {
  DIR* listing = list_directory(fd);
  if (listing == nullptr) return false;
  bool all_removed = true;
  while (dirent* entry = readdir(listing)) {
    if (is_dot_entry(entry->d_name)) continue;
    if (!remove_entry(fd, entry->d_name, entry->d_type, placement, met_mount)) {
      all_removed = false;
    }
  }
  closedir(listing);
  return all_removed;
}

namespace {

void remove_tree_at(const char* path, bool* met_mount) {
  int fd = open_for_removal(AT_FDCWD, path);
  if (fd < 0) {
    // Not a directory (a file, or a link, which goes as a link).
    if (errno == ENOTDIR || errno == ELOOP) unlink(path);
    return;
  }
  Placement placement = placement_of(fd);
  // A large tree is emptied by two removers first; what they leave, and
  // the folders above where the tree fans out, go as always.
  remove_in_two(fd, placement, met_mount);
  bool emptied = remove_contents(fd, placement, met_mount);
  close(fd);
  if (emptied) rmdir(path);
}

}  // namespace

Removal remove_tree(LPCWSTR path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return Removal::left;
  bool met_mount = false;
  remove_tree_at(system_path.data, &met_mount);
  struct stat status;
  if (lstat(system_path.data, &status) != 0 && errno == ENOENT) return Removal::removed;
  return met_mount ? Removal::left_mounted : Removal::left;
}

}  // namespace posix
