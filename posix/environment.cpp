/*
 * Reads and sets the process's environment for UTF-16 names and values. Each text is converted to
 * UTF-8 before getenv, setenv or unsetenv, and any outcome is recorded in the shared last-error
 * state.
 */
#include <cerrno>
#include <cstdlib>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {

uint32_t get_environment_variable(const char16_t* name, char16_t* buffer, uint32_t size) {
  OwnedText narrow_name(to_utf8(name));
  if (narrow_name.data == nullptr) return 0;
  const char* value = getenv(narrow_name.data);
  if (value == nullptr) {
    set_error_from_errno(ENOENT);
    return 0;
  }
  set_last_error(0);
  // An empty value also returns 0, but the last error is 0 here, where a missing variable leaves
  // ENOENT; callers tell the two apart that way.
  if (*value == 0) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
  }
  return copy_out_utf8(value, buffer, size);
}

bool set_environment_variable(const char16_t* name, const char16_t* value) {
  OwnedText narrow_name(to_utf8(name));
  OwnedText narrow_value(value != nullptr ? to_utf8(value) : nullptr);
  if (narrow_name.data == nullptr || (value != nullptr && narrow_value.data == nullptr)) return 0;
  // A null value removes the variable rather than setting it.
  int result = value == nullptr ? unsetenv(narrow_name.data)
                                : setenv(narrow_name.data, narrow_value.data, 1);
  if (result != 0) {
    set_error_from_errno(errno);
    return 0;
  }
  return 1;
}

}  // namespace posix
