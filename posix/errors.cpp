// The last error is errno's value: each failing operation records errno, and
// where the system has a better text than strerror's (dlerror names the
// library and what was missing) that text goes with it.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace {

thread_local uint32_t last_code = 0;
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
  last_code = static_cast<uint32_t>(error_number);
  last_error_text[0] = 0;
}

void set_error_with_text(int error_number, const char* text) {
  last_code = static_cast<uint32_t>(error_number);
  keep_error_text(text != nullptr ? text : "");
}

uint32_t last_error() { return last_code; }

void set_last_error(uint32_t code) {
  last_code = code;
  last_error_text[0] = 0;
}

uint32_t describe_error(uint32_t code, char* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  const char* text = code == last_code && last_error_text[0] != 0
                         ? last_error_text
                         : strerror(static_cast<int>(code));
  size_t length = strnlen(text, capacity - 1);
  memcpy(buffer, text, length);
  buffer[length] = 0;
  return static_cast<uint32_t>(length);
}

}  // namespace posix
