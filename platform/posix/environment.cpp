/*
 * Environment variables read and written through the C library, with UTF-16 names and values
 * converted to UTF-8 and failures recorded as Windows error codes.
 */
#include <cstdlib>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  const char* value = getenv(to_utf8(name).c_str());
  if (value == nullptr) {
    set_error_with_text(ERROR_ENVVAR_NOT_FOUND, nullptr);
    return 0;
  }
  // An empty value also returns 0, so the cleared error code is what tells it apart from a missing
  // variable.
  SetLastError(ERROR_SUCCESS);
  if (*value == 0) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
  }
  return copy_out(to_utf16(value), buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::string narrow_name = to_utf8(name);
  // A null value removes the variable; otherwise the 1 makes setenv replace any existing value.
  int result = value == nullptr ? unsetenv(narrow_name.c_str())
                                : setenv(narrow_name.c_str(), to_utf8(value).c_str(), 1);
  if (result != 0) {
    set_error_from_errno(errno);
    return 0;
  }
  return 1;
}

}  // namespace posix
