// Text between the core's UTF-16 and the system's UTF-8.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"
#include "platform/unicode.h"

namespace posix {
namespace {

// Measures first by converting with capacity 0, which stores nothing, then converts into a block
// of exactly length + 1 bytes. The caller frees the block with free.
char* utf8_copy(const char16_t* text, bool path) {
  size_t length = convert_utf16_to_utf8(text, nullptr, 0);
  auto* out = static_cast<char*>(malloc(length + 1));
  if (out == nullptr) {
    // No system text goes with this code; the last error alone tells of the shortage.
    set_error_with_text(os::ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return nullptr;
  }
  convert_utf16_to_utf8(text, out, length + 1);
  if (path) use_forward_slashes(out);
  return out;
}

void use_backslashes(char16_t* text) {
  for (; *text != 0; ++text) {
    if (*text == u'/') *text = u'\\';
  }
}

}  // namespace

size_t wide_length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

void use_forward_slashes(char* path) {
  for (; *path != 0; ++path) {
    if (*path == '\\') *path = '/';
  }
}

char* to_utf8(const char16_t* text) { return utf8_copy(text, false); }

char* to_system_path(const char16_t* path) { return utf8_copy(path, true); }

char* read_link(const char* path) {
  // readlink neither terminates nor reports a cut, so a result equal to size may be cut short; the
  // buffer doubles (256, 512, 1024, ...) until the target fits with room for the terminator.
  for (size_t size = 256;; size *= 2) {
    auto* target = static_cast<char*>(malloc(size));
    if (target == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    ssize_t length = readlink(path, target, size);
    if (length >= 0 && static_cast<size_t>(length) < size) {
      target[length] = 0;
      return target;
    }
    // errno is taken before free, so that the caller sees readlink's own error.
    int error = errno;
    free(target);
    if (length < 0) {
      errno = error;
      return nullptr;
    }
  }
}

os::DWORD copy_out(const char16_t* text, char16_t* buffer, os::DWORD capacity) {
  size_t length = wide_length(text);
  // For "abc" with capacity 3 this returns 4 and writes nothing; with capacity 4 it copies the
  // three units and the terminator and returns 3.
  if (buffer == nullptr || length + 1 > capacity) return static_cast<os::DWORD>(length + 1);
  memcpy(buffer, text, (length + 1) * sizeof(char16_t));
  return static_cast<os::DWORD>(length);
}

os::DWORD copy_out_utf8(const char* text, char16_t* buffer, os::DWORD capacity) {
  size_t length = convert_utf8_to_utf16(text, nullptr, 0);
  // The first pass only measures; the second writes into the caller's buffer.
  if (buffer == nullptr || length + 1 > capacity) return static_cast<os::DWORD>(length + 1);
  convert_utf8_to_utf16(text, buffer, capacity);
  return static_cast<os::DWORD>(length);
}

os::DWORD copy_out_system_path(const char* path, char16_t* buffer, os::DWORD capacity) {
  os::DWORD result = copy_out_utf8(path, buffer, capacity);
  // A result below capacity only when the text was written, so slashes are turned back only in
  // written text.
  if (buffer != nullptr && result < capacity) use_backslashes(buffer);
  return result;
}

os::DWORD copy_cut_system_path(const char* path, char16_t* buffer, os::DWORD capacity) {
  if (capacity == 0) return 0;
  // Converts straight into the buffer, which keeps at most capacity - 1 units and a terminator: a
  // 10-unit path with capacity 8 keeps 7 units and returns 8.
  size_t length = convert_utf8_to_utf16(path, buffer, capacity);
  use_backslashes(buffer);
  if (length >= capacity) {
    set_error_with_text(os::ERROR_INSUFFICIENT_BUFFER, nullptr);
    return capacity;
  }
  // A path that fits clears the last error.
  SetLastError(os::ERROR_SUCCESS);
  return static_cast<os::DWORD>(length);
}

}  // namespace posix
