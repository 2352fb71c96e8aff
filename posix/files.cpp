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

// calloc zero-fills the handle, so every field but kind, fd and the mutex starts at zero;
// destroy_handle undoes both the mutex and the allocation.
Object* create_handle(HandleKind kind, int fd) {
  auto* handle = static_cast<Object*>(calloc(1, sizeof(Object)));
  if (handle == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  handle->kind = kind;
  handle->fd = fd;
  pthread_mutex_init(&handle->lock, nullptr);
  return handle;
}

// Takes ownership of fd: when no handle can be made, the descriptor is closed here, so the caller
// never closes it after this call.
Handle handle_of_descriptor(HandleKind kind, int fd) {
  Object* handle = create_handle(kind, fd);
  if (handle == nullptr) {
    sys::close(fd);
    return invalid_handle;
  }
  return handle;
}

void destroy_handle(Object* handle) {
  pthread_mutex_destroy(&handle->lock);
  free(handle);
}

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t, void*, uint32_t disposition,
                   uint32_t flags, Handle) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return invalid_handle;
  int fd = -1;
  // Only opening an existing file with no data access is served; any other disposition or access
  // fails with ENOTSUP.
  if (disposition == OPEN_EXISTING && access == 0) {
    // No data access: a handle to ask questions about the file.
    fd = sys::open(system_path.data, O_PATH | O_CLOEXEC);
    if (fd < 0) {
      set_error_from_errno(errno);
      return invalid_handle;
    }
    struct stat status;
    // A folder is refused with EISDIR unless FILE_FLAG_BACKUP_SEMANTICS is set.
    if (sys::fstat(fd, &status) != 0 ||
        (S_ISDIR(status.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0)) {
      sys::close(fd);
      set_error_from_errno(EISDIR);
      return invalid_handle;
    }
  } else {
    set_error_from_errno(ENOTSUP);
    return invalid_handle;
  }
  return handle_of_descriptor(HandleKind::file, fd);
}

// Lists through a copy of fd, so closing the DIR closes the copy and leaves fd open; returns null
// when either the copy or fdopendir fails.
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

// Floor division keeps rest within 0..999999999: -1 ns gives seconds -1 and rest 999999999, where
// plain truncation would give 0 and -1. Access and modification times both get the same value.
bool set_file_times(Handle file, int64_t unix_ns) {
  int64_t seconds = unix_ns / 1000000000;
  int64_t rest = unix_ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --seconds;
  }
  const timespec time{static_cast<time_t>(seconds), static_cast<long>(rest)};
  const timespec times[2] = {time, time};
  if (sys::futimens(from_handle(file)->fd, times) != 0) {
    set_error_from_errno(errno);
    return 0;
  }
  return 1;
}

bool WriteFile(Handle file, const void* data, uint32_t size, uint32_t* written, void*) {
  Object* handle = from_handle(file);
  if (written != nullptr) *written = 0;
  const auto* bytes = static_cast<const char*>(data);
  uint32_t done = 0;
  // A short write continues from where the last one stopped, and EINTR retries; on an error,
  // *written still tells how many bytes went out.
  while (done < size) {
    ssize_t result = sys::write(handle->fd, bytes + done, size - done);
    if (result < 0) {
      if (errno == EINTR) continue;
      set_error_from_errno(errno);
      if (written != nullptr) *written = done;
      return 0;
    }
    done += static_cast<uint32_t>(result);
  }
  if (written != nullptr) *written = done;
  return 1;
}

bool close_handle(Handle object) {
  Object* handle = from_handle(object);
  if (handle == nullptr || object == invalid_handle) {
    set_error_from_errno(EBADF);
    return 0;
  }
  // A folder's handle is passed to forget_directory before its descriptor closes; the handle is
  // freed even when close fails, and the result reports only the close.
  if (handle->kind == HandleKind::directory) forget_directory(handle);
  int result = handle->fd >= 0 ? sys::close(handle->fd) : 0;
  destroy_handle(handle);
  return result == 0;
}

uint32_t GetFinalPathNameByHandleW(Handle file, char16_t* path, uint32_t capacity, uint32_t) {
  Object* handle = from_handle(file);
  char link[64];
  // The link under /proc/self/fd gives the path of the file that the descriptor is open on.
  snprintf(link, sizeof link, "/proc/self/fd/%d", handle->fd);
  OwnedText target(read_link(link));
  if (target.data == nullptr) {
    set_error_from_errno(errno);
    return 0;
  }
  return copy_out_utf8(target.data, path, capacity);
}

}  // namespace posix
