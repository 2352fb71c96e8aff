#include "platform/windows/windows_internal.h"

namespace windows_backend {

bool LongPath::start(const char16_t* path) {
  const wchar_t* wide = to_wide(path);
  bool unc = wide[0] == L'\\' && wide[1] == L'\\';
  cut(0);
  // For a UNC path one leading backslash is dropped: \\server\share becomes \\?\UNC\server\share.
  return append(unc ? L"\\\\?\\UNC" : L"\\\\?\\") && append(unc ? wide + 1 : wide);
}

bool LongPath::append(const wchar_t* more) {
  for (; *more != 0; ++more) {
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
