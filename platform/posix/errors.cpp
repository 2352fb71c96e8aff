// Windows error codes over errno: each failing operation records the code its
// Windows counterpart would give and the system's own text for the failure.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace {

struct ErrnoMapping {
  int error_number;
  os::DWORD code;
};

// The first line for a code also gives its text when none was recorded.
constexpr ErrnoMapping errno_mappings[] = {
    {ENOENT, os::ERROR_FILE_NOT_FOUND},
    {ENOENT, os::ERROR_PATH_NOT_FOUND},
    {ENOTDIR, os::ERROR_PATH_NOT_FOUND},
    {EACCES, os::ERROR_ACCESS_DENIED},
    {EPERM, os::ERROR_ACCESS_DENIED},
    {EISDIR, os::ERROR_ACCESS_DENIED},
    {EEXIST, os::ERROR_ALREADY_EXISTS},
    {ENOSPC, os::ERROR_DISK_FULL},
    {EDQUOT, os::ERROR_DISK_FULL},
    {EROFS, os::ERROR_WRITE_PROTECT},
    {ENAMETOOLONG, os::ERROR_FILENAME_EXCED_RANGE},
    {EMFILE, os::ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, os::ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, os::ERROR_INVALID_HANDLE},
    {ENOMEM, os::ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, os::ERROR_INVALID_PARAMETER},
    {ESRCH, os::ERROR_INVALID_PARAMETER},
    {ELOOP, os::ERROR_CANT_RESOLVE_FILENAME},
    {EBUSY, os::ERROR_BUSY},
    {ENOTEMPTY, os::ERROR_DIR_NOT_EMPTY},
    {EPIPE, os::ERROR_BROKEN_PIPE},
    {EIO, os::ERROR_IO_DEVICE},
    {EXDEV, os::ERROR_NOT_SAME_DEVICE},
    {ENOEXEC, os::ERROR_BAD_EXE_FORMAT},
    {ENOSYS, os::ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, os::ERROR_NOT_SUPPORTED},
};

thread_local os::DWORD last_error = 0;
// The system's text for the last error; dlerror's names the library, so
// there is room for a path. A longer text is cut.
thread_local char last_error_text[1024];

os::DWORD code_for_errno(int error_number, os::DWORD enoent_code) {
  if (error_number == ENOENT) return enoent_code;
  for (const ErrnoMapping& mapping : errno_mappings) {
    if (mapping.error_number == error_number) return mapping.code;
  }
  return os::ERROR_INVALID_FUNCTION;
}

void keep_error_text(const char* text) {
  size_t length = strnlen(text, sizeof last_error_text - 1);
  memcpy(last_error_text, text, length);
  last_error_text[length] = 0;
}

const char* text_for_code(os::DWORD code) {
  if (code == last_error && last_error_text[0] != 0) return last_error_text;
  if (code == os::ERROR_SUCCESS) return "The operation completed successfully.";
  for (const ErrnoMapping& mapping : errno_mappings) {
    if (mapping.code == code) return strerror(mapping.error_number);
  }
  return "";
}

}  // namespace

namespace posix {

void set_error_from_errno(int error_number, os::DWORD enoent_code) {
  last_error = code_for_errno(error_number, enoent_code);
  keep_error_text(strerror(error_number));
}

void set_error_with_text(os::DWORD code, const char* text) {
  last_error = code;
  keep_error_text(text != nullptr ? text : "");
}

os::DWORD GetLastError() { return last_error; }

void SetLastError(os::DWORD code) {
  last_error = code;
  last_error_text[0] = 0;
}

os::DWORD FormatMessageA(os::DWORD flags, const void*, os::DWORD message_id, os::DWORD,
                         char* buffer, os::DWORD size, void*) {
  const char* text = text_for_code(message_id);
  size_t length = strlen(text);
  if (length == 0) {
    set_error_with_text(os::ERROR_INVALID_PARAMETER, nullptr);
    return 0;
  }
  if ((flags & os::FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    // Like the system's, the allocated text is the caller's to release.
    char* copy = strdup(text);
    if (copy == nullptr) return 0;
    *reinterpret_cast<char**>(buffer) = copy;
    return static_cast<os::DWORD>(length);
  }
  if (length + 1 > size) {
    set_error_with_text(os::ERROR_INSUFFICIENT_BUFFER, nullptr);
    return 0;
  }
  memcpy(buffer, text, length + 1);
  return static_cast<os::DWORD>(length);
}

}  // namespace posix
