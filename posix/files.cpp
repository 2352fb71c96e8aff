// Files: open to ask questions, write, close, and the final path of an open
// file. Files are created beneath a directory handle (beneath.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {

Handle* create_handle(HandleKind kind, int fd) {
  auto* handle = static_cast<Handle*>(calloc(1, sizeof(Handle)));
  if (handle == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  handle->kind = kind;
  handle->fd = fd;
  pthread_mutex_init(&handle->lock, nullptr);
  return handle;
}

HANDLE handle_of_descriptor(HandleKind kind, int fd) {
  Handle* handle = create_handle(kind, fd);
  if (handle == nullptr) {
    sys::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

void destroy_handle(Handle* handle) {
  pthread_mutex_destroy(&handle->lock);
  free(handle);
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD flags,
                   HANDLE) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return INVALID_HANDLE_VALUE;
  int fd = -1;
  if (disposition == OPEN_EXISTING && access == 0) {
    // No data access: a handle to ask questions about the file.
    fd = sys::open(system_path.data, O_PATH | O_CLOEXEC);
    if (fd < 0) {
      set_error_from_errno(errno);
      return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    if (sys::fstat(fd, &status) != 0 ||
        (S_ISDIR(status.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0)) {
      sys::close(fd);
      set_error_from_errno(EISDIR);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    set_error_from_errno(ENOTSUP);
    return INVALID_HANDLE_VALUE;
  }
  return handle_of_descriptor(HandleKind::file, fd);
}

DIR* list_directory(int fd) {
  int listing_fd = sys::dup(fd);
  DIR* listing = listing_fd < 0 ? nullptr : sys::fdopendir(listing_fd);
  if (listing == nullptr && listing_fd >= 0) sys::close(listing_fd);
  // The copy shares its position with fd: an earlier listing may have left it
  // at the end.
  if (listing != nullptr) rewinddir(listing);
  return listing;
}

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Times in Windows' form: 100-nanosecond units since 1601-01-01 UTC.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
  auto to_timespec = [](const FILETIME* time) {
    if (time == nullptr) return timespec{0, UTIME_OMIT};
    constexpr int64_t ticks_before_1970 = 116444736000000000;
    int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time->dwHighDateTime) << 32) |
                                         time->dwLowDateTime) -
                    ticks_before_1970;
    int64_t seconds = ticks / 10000000;
    int64_t rest = ticks % 10000000;
    if (rest < 0) {
      rest += 10000000;
      --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
  };
  const timespec times[2] = {to_timespec(access), to_timespec(write)};
  if (sys::futimens(from_handle(file)->fd, times) != 0) {
    set_error_from_errno(errno);
    return 0;
  }
  return 1;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void*) {
  Handle* handle = from_handle(file);
  if (written != nullptr) *written = 0;
  const auto* bytes = static_cast<const char*>(data);
  DWORD done = 0;
  while (done < size) {
    ssize_t result = sys::write(handle->fd, bytes + done, size - done);
    if (result < 0) {
      if (errno == EINTR) continue;
      set_error_from_errno(errno);
      if (written != nullptr) *written = done;
      return 0;
    }
    done += static_cast<DWORD>(result);
  }
  if (written != nullptr) *written = done;
  return 1;
}

BOOL CloseHandle(HANDLE object) {
  Handle* handle = from_handle(object);
  if (handle == nullptr || object == INVALID_HANDLE_VALUE) {
    set_error_from_errno(EBADF);
    return 0;
  }
  if (handle->kind == HandleKind::directory) forget_directory(handle);
  int result = handle->fd >= 0 ? sys::close(handle->fd) : 0;
  destroy_handle(handle);
  return result == 0 ? 1 : 0;
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD capacity, DWORD) {
  Handle* handle = from_handle(file);
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", handle->fd);
  OwnedText target(read_link(link));
  if (target.data == nullptr) {
    set_error_from_errno(errno);
    return 0;
  }
  return copy_out_utf8(target.data, path, capacity);
}

}  // namespace posix
