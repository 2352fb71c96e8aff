/*
 * Builds paths in the "\\?\" long form inside a LongPath's fixed buffer, which start resets and
 * fills and append extends while keeping a terminator. The free helpers are used with it by the
 * folder code: is_dot_entry skips "." and "..", and root_length tells where the first level that
 * can be made begins.
 */
#include "windows/windows_internal.h"

namespace windows_backend {

bool LongPath::start(const char16_t* path) {
  const wchar_t* wide = to_wide(path);
  cut(0);
  // Already in the long form (TEMP given as "\\?\C:\..."): as it is.
  if (wide[0] == L'\\' && wide[1] == L'\\' && wide[2] == L'?' && wide[3] == L'\\') {
    return append(wide);
  }
  bool unc = wide[0] == L'\\' && wide[1] == L'\\';
  // "\\srv\share" becomes "\\?\UNC" plus "\srv\share", since wide + 1 drops one leading backslash.
  return append(unc ? L"\\\\?\\UNC" : L"\\\\?\\") && append(unc ? wide + 1 : wide);
}

bool LongPath::append(const wchar_t* more) {
  for (; *more != 0; ++more) {
    // One unit always stays free for the terminator.
    if (length + 1 >= sizeof text / sizeof text[0]) return false;
    text[length++] = *more;
  }
  text[length] = 0;
  return true;
}

bool is_dot_entry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace windows_backend

namespace windows_backend {

size_t root_length(const wchar_t* path) {
  auto skip_share = [path](size_t from) {
    int separators = 0;
    size_t at = from;
    // Stops just past the second separator, or at the end of a path without one.
    for (; path[at] != 0 && separators < 2; ++at) {
      if (path[at] == L'\\') ++separators;
    }
    return at;
  };
  auto is_drive = [](const wchar_t* at) { return at[0] != 0 && at[1] == L':' && at[2] == L'\\'; };
  bool long_form = path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\';
  if (long_form) {
    const wchar_t* rest = path + 4;
    if (rest[0] == L'U' && rest[1] == L'N' && rest[2] == L'C' && rest[3] == L'\\') {
      // "\\?\UNC\" is 8 units.
      return skip_share(8);
    }
    // "\\?\C:\" is 7 units.
    return is_drive(rest) ? 7 : 0;
  }
  // "\\srv\share\a" gives 12, the index of "a".
  if (path[0] == L'\\' && path[1] == L'\\') return skip_share(2);
  // "C:\" gives 3; a relative path gives 0.
  return is_drive(path) ? 3 : 0;
}

}  // namespace windows_backend
