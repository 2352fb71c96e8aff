// Whether others could change a kept folder's path under the launcher's
// feet. The user's profile is the user's own; a path outside it (a folder
// the template names at a drive's root, or a shared temp folder) must have
// every existing level, from the root down, owned by the user or the system,
// with no right granted to anyone else to remove or rename what is in it or
// to change the level itself. Adding entries alone is no such right: a
// drive's root lets every user make folders there, each its maker's own, as
// the sticky bit does.

#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

constexpr DWORD replace_rights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

bool is_below(const wchar_t* path, const wchar_t* folder) {
  int length = ::lstrlenW(folder);
  while (length > 0 && folder[length - 1] == L'\\') --length;
  if (length == 0 || ::lstrlenW(path) < length) return false;
  if (::CompareStringOrdinal(path, length, folder, length, TRUE) != CSTR_EQUAL) return false;
  return path[length] == 0 || path[length] == L'\\';
}

bool is_in_profile(const wchar_t* path) {
  wchar_t profile[MAX_PATH];
  return get_folder_path(CSIDL_PROFILE, profile) == S_OK && is_below(path, profile);
}

wchar_t levels[32768];

enum class Level { trusted, missing, untrusted };

Level examine_level(const wchar_t* level) {
  if (::GetFileAttributesW(level) == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Level::missing
                                                                          : Level::untrusted;
  }
  return is_guarded(level, replace_rights, Owners::user_or_system) ? Level::trusted
                                                                   : Level::untrusted;
}

}  // namespace

bool find_untrusted_level(const char16_t* path, bool kept, char16_t* level, uint32_t capacity) {
  const wchar_t* wide = to_wide(path);
  if (!kept || is_in_profile(wide)) return FALSE;
  size_t length = ::lstrlenW(wide);
  size_t root = root_length(wide);
  if (root == 0 || length + 1 > sizeof levels / sizeof levels[0]) return FALSE;
  // Each level, the drive's or share's root first and the whole path last; the walk
  // ends at the first level that does not exist yet.
  for (size_t end = root; end <= length; ++end) {
    bool ends_level = end == root || end == length || wide[end] == L'\\';
    if (!ends_level || (end > root && wide[end - 1] == L'\\')) continue;
    for (size_t i = 0; i < end; ++i) levels[i] = wide[i];
    levels[end] = 0;
    Level found = examine_level(levels);
    if (found == Level::missing) return FALSE;
    if (found == Level::untrusted) {
      size_t i = 0;
      for (; levels[i] != 0 && i + 1 < capacity; ++i) level[i] = static_cast<char16_t>(levels[i]);
      level[i] = 0;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace windows_backend
