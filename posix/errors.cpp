// The last error is errno's value: each failing operation records errno, and
// where the system has a better text than strerror's (dlerror names the
// library and what was missing) that text goes with it.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace {

thread_local os::DWORD last_error = 0;
// The system's own text for the last error, or empty for strerror's. A
// longer text is cut.
thread_local char last_error_text[1024];

void keep_error_text(const char* text) {
  size_t length = strnlen(text, sizeof last_error_text - 1);
  memcpy(last_error_text, text, length);
  last_error_text[length] = 0;
}

}  // namespace

namespace posix {

void set_error_from_errno(int error_number) {
  last_error = static_cast<os::DWORD>(error_number);
  last_error_text[0] = 0;
}

void set_error_with_text(int error_number, const char* text) {
  last_error = static_cast<os::DWORD>(error_number);
  keep_error_text(text != nullptr ? text : "");
}

os::DWORD GetLastError() { return last_error; }

void SetLastError(os::DWORD code) {
  last_error = code;
  last_error_text[0] = 0;
}

os::DWORD FormatMessageA(os::DWORD flags, const void*, os::DWORD message_id, os::DWORD,
                         char* buffer, os::DWORD size, void*) {
  const char* text = message_id == last_error && last_error_text[0] != 0
                         ? last_error_text
                         : strerror(static_cast<int>(message_id));
  size_t length = strlen(text);
  if ((flags & os::FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    // Like the system's, the allocated text is the caller's to release.
    char* copy = strdup(text);
    if (copy == nullptr) return 0;
    *reinterpret_cast<char**>(buffer) = copy;
    return static_cast<os::DWORD>(length);
  }
  if (length + 1 > size) {
    set_error_from_errno(ERANGE);
    return 0;
  }
  memcpy(buffer, text, length + 1);
  return static_cast<os::DWORD>(length);
}

}  // namespace posix
