#include "paths/directories.h"

#include "base/copy_bounded.h"
#include "base/limits.h"
#include "base/wide_text.h"
#include "platform/os.h"

namespace {

constexpr int cache_capacity = 1024;

int cached_count = 0;
const char16_t* cached_directories[cache_capacity];
// The folder of the file before: the archive holds each folder's files
// together, so most files need no look at the cache at all, however many
// folders came before (the cache stops growing at its capacity).
char16_t previous_parent[path_capacity];

void remember_directory(const char16_t* path) {
  if (cached_count >= cache_capacity) return;
  // An entry that cannot be copied is not stored: a later call asks the system again.
  if (char16_t* copy = duplicate_wide(path)) cached_directories[cached_count++] = copy;
}

bool is_cached(const char16_t* path) {
  for (int i = 0; i < cached_count; ++i) {
    if (compare_wide(cached_directories[i], path) == 0) return true;
  }
  return false;
}

// Index of the last separator at index 1 or later, or 0 when there is none.
size_t find_parent_separator(const char16_t* path) {
  size_t i = wide_length(path);
  while (i > 1 && path[i - 1] != os::path_separator) --i;
  return i > 1 ? i - 1 : 0;
}

}  // namespace

void forget_known_directories() {
  for (int i = 0; i < cached_count; ++i) cached_directories[i] = nullptr;
  cached_count = 0;
  previous_parent[0] = 0;
}

// The cache holds paths below the extraction directory only: the user's
// home folder, which no such path names, is never looked up (a run without
// HOME and without a passwd entry needs none).
bool ensure_directory(os::Handle root, const char16_t* path) {
  if (is_cached(path)) return true;
  bool exists = os::make_directory_below(root, path) != os::DirectoryOutcome::failed;
  if (exists) remember_directory(path);
  return exists;
}

bool ensure_parent_directories(os::Handle root, const char16_t* file_path) {
  char16_t path[path_capacity];
  copy_bounded(path, file_path, path_capacity);
  size_t parent_end = find_parent_separator(path);
  if (parent_end == 0) return true;
  path[parent_end] = 0;
  if (previous_parent[0] != 0 && compare_wide(previous_parent, path) == 0) return true;
  if (ensure_directory(root, path)) {
    copy_bounded(previous_parent, path, path_capacity);
    return true;
  }

  // Walk up, cutting one level at a time, until a level exists or is made.
  // The cuts stay in the buffer as terminators, so the walk back down only
  // has to put the separators back; no copy per level, no recursion.
  bool exists = false;
  for (;;) {
    size_t cut = find_parent_separator(path);
    if (cut == 0) {
      exists = ensure_directory(root, path);  // the highest level, asked once more
      break;
    }
    path[cut] = 0;
    if ((exists = ensure_directory(root, path))) break;
  }
  for (size_t length = wide_length(path); length < parent_end; length = wide_length(path)) {
    path[length] = os::path_separator;
    exists = ensure_directory(root, path);
  }
  if (exists) copy_bounded(previous_parent, path, path_capacity);
  return exists;
}
