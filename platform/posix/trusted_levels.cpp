// Whether others could change a path under the launcher's feet: each level,
// from the root down, must belong to this user or to root, and be writable
// by nobody else unless only an entry's owner may rename or remove it there
// (the sticky bit, as /tmp has). A path whose levels all pass names the same
// folder from the check to the load: nobody else can swap a level.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

bool level_is_trusted(const char* level) {
  struct stat status;
  if (stat(level, &status) != 0) return false;
  bool owner_trusted = status.st_uid == geteuid() || status.st_uid == 0;
  bool others_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return owner_trusted && (!others_write || (status.st_mode & S_ISVTX) != 0);
}

// The longest leading part of path that exists, with the links in it
// resolved; null when not even the root can be resolved.
char* resolve_existing_part(char* path) {
  size_t length = strlen(path);
  for (;;) {
    char* resolved = realpath(length > 0 ? path : "/", nullptr);
    if (resolved != nullptr || (errno != ENOENT && errno != ENOTDIR) || length == 0) {
      return resolved;
    }
    while (length > 0 && path[length - 1] != '/') --length;
    while (length > 1 && path[length - 1] == '/') --length;
    if (length == 1) length = 0;  // the root
    path[length] = 0;
  }
}

}  // namespace

BOOL find_untrusted_level(LPCWSTR path, BOOL, LPWSTR level, DWORD capacity) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  OwnedText resolved(resolve_existing_part(system_path.data));
  if (resolved.data == nullptr) return 0;
  char* text = resolved.data;
  if (!level_is_trusted("/")) {
    copy_out_utf8("/", level, capacity);
    return 1;
  }
  // Each level below the root, the whole path last.
  for (size_t end = 1;; ++end) {
    if (text[end] != '/' && text[end] != 0) continue;
    char kept = text[end];
    if (end > 1) {
      text[end] = 0;
      if (!level_is_trusted(text)) {
        copy_out_utf8(text, level, capacity);
        return 1;
      }
      text[end] = kept;
    }
    if (kept == 0) return 0;
  }
}

}  // namespace posix
