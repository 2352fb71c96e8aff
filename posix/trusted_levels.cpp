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

#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

bool level_is_trusted(const char* level) {
  struct stat status;
  if (sys::stat(level, &status) != 0) return false;
  bool owner_trusted = status.st_uid == geteuid() || status.st_uid == 0;
  bool others_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return owner_trusted && (!others_write || (status.st_mode & S_ISVTX) != 0);
}

// The first level of an absolute path, walked as written, that others could
// change: a level must pass as above, and a link at a level must belong to
// this user or root (in a folder such as /tmp others may make entries, and
// the owner of a link may replace it) and the levels of the path it leads
// to must pass as well. Levels that do not exist yet end the walk: the
// launcher makes them itself. A copy of the failing level's text, or null.
char* first_untrusted_level(const char* path, int links_followed) {
  if (!level_is_trusted("/")) return strdup("/");
  OwnedText text(strdup(path));
  if (text.data == nullptr) return nullptr;
  for (size_t end = 1;; ++end) {
    char kept = text.data[end];
    if (kept != '/' && kept != 0) continue;
    if (end > 1 && text.data[end - 1] != '/') {
      text.data[end] = 0;
      struct stat link_status;
      if (sys::lstat(text.data, &link_status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? nullptr : strdup(text.data);
      }
      if (S_ISLNK(link_status.st_mode)) {
        bool owner_trusted = link_status.st_uid == geteuid() || link_status.st_uid == 0;
        OwnedText target(owner_trusted && links_followed < 40 ? sys::realpath(text.data, nullptr)
                                                              : nullptr);
        if (!owner_trusted || (target.data == nullptr && errno != ENOENT)) {
          return strdup(text.data);
        }
        if (target.data != nullptr) {
          if (char* failed = first_untrusted_level(target.data, links_followed + 1)) return failed;
        }
      }
      if (!level_is_trusted(text.data)) return strdup(text.data);
      text.data[end] = kept;
    }
    if (kept == 0) return nullptr;
  }
}

}  // namespace

bool find_untrusted_level(const char16_t* path, bool, char16_t* level, uint32_t capacity) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return 0;
  OwnedText failed(first_untrusted_level(system_path.data, 0));
  if (failed.data == nullptr) return 0;
  copy_out_utf8(failed.data, level, capacity);
  return 1;
}

}  // namespace posix
