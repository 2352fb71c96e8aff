// Text between the core's UTF-16 and the system's bytes.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unicode.h"
#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {

size_t wide_length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

char* to_utf8(const char16_t* text) {
  // The first call, with no buffer, only measures; the second writes length bytes plus the
  // terminator into the length + 1 allocated.
  size_t length = convert_utf16_to_utf8(text, nullptr, 0);
  auto* out = static_cast<char*>(malloc(length + 1));
  if (out == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  convert_utf16_to_utf8(text, out, length + 1);
  return out;
}

char* read_link(const char* path) {
  // readlink does not add a terminator and cuts a target that does not fit, so a result that fills
  // the whole buffer is tried again at twice the size: 256, 512, 1024 and so on.
  for (size_t size = 256;; size *= 2) {
    auto* target = static_cast<char*>(malloc(size));
    if (target == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    ssize_t length = sys::readlink(path, target, size);
    if (length >= 0 && static_cast<size_t>(length) < size) {
      target[length] = 0;
      return target;
    }
    int error = errno;
    free(target);
    if (length < 0) {
      errno = error;
      return nullptr;
    }
  }
}

uint32_t copy_out(const char16_t* text, char16_t* buffer, uint32_t capacity) {
  size_t length = wide_length(text);
  // Too small or no buffer: the size needed, terminator included, is returned; otherwise the
  // length without it. For a 4-unit text, capacity 4 returns 5 and copies nothing, capacity 5
  // copies and returns 4.
  if (buffer == nullptr || length + 1 > capacity) return static_cast<uint32_t>(length + 1);
  memcpy(buffer, text, (length + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(length);
}

uint32_t copy_out_utf8(const char* text, char16_t* buffer, uint32_t capacity) {
  size_t length = convert_utf8_to_utf16(text, nullptr, 0);
  if (buffer == nullptr || length + 1 > capacity) return static_cast<uint32_t>(length + 1);
  convert_utf8_to_utf16(text, buffer, capacity);
  return static_cast<uint32_t>(length);
}

// Cuts to fit instead of reporting the size: a result reaching capacity sets ENAMETOOLONG and
// returns capacity, a full fit clears the last error, and zero capacity returns 0 with the error
// untouched.
uint32_t copy_cut_utf8(const char* text, char16_t* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  size_t length = convert_utf8_to_utf16(text, buffer, capacity);
  if (length >= capacity) {
    set_error_from_errno(ENAMETOOLONG);
    return capacity;
  }
  set_last_error(0);
  return static_cast<uint32_t>(length);
}

}  // namespace posix
