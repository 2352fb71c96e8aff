/*
 * Finds the launcher's own executable path and keeps it in two static buffers, one per form. The
 * resolved form opens the file to ask for its final path, drops the long-path prefix, and shortens
 * the directory part while keeping the file name. An empty buffer is filled on request, and a
 * filled one is returned as it is.
 */
#include "paths/own_path.h"

#include <cstdlib>

#include "base/copy_bounded.h"
#include "base/fatal.h"
#include "base/limits.h"
#include "base/wide_text.h"
#include "platform/os.h"

namespace {

char16_t plain_path_cache[own_path_capacity];
char16_t resolved_path_cache[own_path_capacity];

bool starts_with(const char16_t* text, const char16_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

uint32_t get_final_path(os::Handle file, char16_t* path, size_t capacity) {
  // The function is looked up at run time, so when it is absent the call yields 0 and the path
  // stays as it was.
  os::Module kernel = os::GetModuleHandleA("Kernel32.dll");
  auto function = reinterpret_cast<os::GetFinalPathNameByHandleW_function>(
      kernel == nullptr ? nullptr : os::GetProcAddress(kernel, "GetFinalPathNameByHandleW"));
  if (function == nullptr) return 0;
  // Flag 0 asks for the normalized path with a drive letter.
  return function(file, path, static_cast<uint32_t>(capacity), 0);
}

}  // namespace

void resolve_final_path(char16_t* path, size_t capacity) {
  os::Handle file =
      os::CreateFileW(path, 0, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE,
                      nullptr, os::OPEN_EXISTING, os::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == os::invalid_handle) return;
  // Resolve into a copy: a failed call must leave the caller's path as it was.
  char16_t* final_path = static_cast<char16_t*>(malloc(capacity * sizeof(char16_t)));
  if (final_path == nullptr) silent_abort();
  uint32_t length = get_final_path(file, final_path, capacity);
  os::close_handle(file);
  // A length at or above the capacity is the size the path would need, so it did not fit.
  if (length >= capacity) silent_abort();
  if (length != 0) copy_bounded(path, final_path, capacity);
  free(final_path);
  // \\?\C:\x becomes C:\x. The prefix is dropped only before a drive letter and a colon.
  if (starts_with(path, u"\\\\?\\") && path[4] != 0 && path[5] == u':') {
    copy_bounded(path, path + 4, capacity);
  }
  // \\?\UNC\srv\share becomes \\srv\share: the copy from unit 6 keeps "C\srv\share", and the C is
  // overwritten with a backslash.
  if (starts_with(path, u"\\\\?\\UNC\\")) {
    copy_bounded(path, path + 6, capacity);
    path[0] = u'\\';
  }
}

void shorten_directory_part(char16_t* path, size_t capacity) {
  char16_t* last_component = nullptr;
  size_t length = wide_length(path);
  if (length > 0) {
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != os::path_separator) --cut;
    if (cut > 0) {
      last_component = duplicate_wide(path + cut);
      if (last_component == nullptr) silent_abort();
      // The file name is cut off and kept aside, so only the directory part gets the short form.
      path[cut - 1] = 0;
    }
  }
  // A call without a buffer returns the size needed, terminator counted.
  uint32_t needed = os::GetShortPathNameW(path, nullptr, 0);
  if (needed != 0) {
    auto* short_path = static_cast<char16_t*>(malloc((needed + 1) * sizeof(char16_t)));
    if (short_path == nullptr) silent_abort();
    uint32_t written = os::GetShortPathNameW(path, short_path, needed);
    // A result larger than the size given means the needed size grew between the two calls.
    if (written > needed) silent_abort();
    // A second call that fails leaves no defined text: keep the path as it was.
    if (written != 0) {
      short_path[written] = 0;
      copy_bounded(path, short_path, capacity);
    }
    free(short_path);
  }
  if (last_component != nullptr) {
    size_t used = wide_length(path);
    // The separator and the saved name go back after the shortened directory, each bounded by the
    // room left.
    copy_bounded(path + used, os::path_separator_text, capacity - used);
    copy_bounded(path + used + 1, last_component, capacity - used - 1);
    free(last_component);
  }
}

const char16_t* get_own_path(bool resolved) {
  char16_t* cache = resolved ? resolved_path_cache : plain_path_cache;
  if (cache[0] != 0) return cache;
  os::GetModuleFileNameW(nullptr, cache, own_path_capacity);
  // Resolution runs first, so the short form is taken of the final path's directory and not the
  // plain one.
  if (resolved) {
    resolve_final_path(cache, own_path_capacity);
    shorten_directory_part(cache, own_path_capacity);
  }
  return cache;
}
