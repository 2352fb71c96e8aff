// Every call the Linux side makes to the system for files and folders goes
// through one table of function pointers (as SQLite's os layer routes its
// raw calls), below the seam's own table: a test replaces one entry to fail
// that call alone, wherever the side makes it (the removal, the kept
// folders, the trust walk), and restores it from the defaults.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace posix::sys {

// X(result, name, parameters, arguments)
#define ONEFILE_KERNEL_CALLS(X)                                                                 \
  X(int, open, (const char* path, int flags, mode_t mode), (path, flags, mode))                 \
  X(int, openat, (int at, const char* path, int flags, mode_t mode), (at, path, flags, mode))   \
  X(int, close, (int fd), (fd))                                                                 \
  X(int, dup, (int fd), (fd))                                                                   \
  X(int, dup_at_least, (int fd, int lowest), (fd, lowest))                                      \
  X(int, fstat, (int fd, struct stat* status), (fd, status))                                    \
  X(int, fstatat, (int at, const char* path, struct stat* status, int flags),                   \
    (at, path, status, flags))                                                                  \
  X(int, statx, (int at, const char* path, int flags, unsigned mask, struct statx* status),     \
    (at, path, flags, mask, status))                                                            \
  X(int, stat, (const char* path, struct stat* status), (path, status))                         \
  X(int, lstat, (const char* path, struct stat* status), (path, status))                        \
  X(int, mkdirat, (int at, const char* path, mode_t mode), (at, path, mode))                    \
  X(int, unlinkat, (int at, const char* path, int flags), (at, path, flags))                    \
  X(int, unlink, (const char* path), (path))                                                    \
  X(int, rmdir, (const char* path), (path))                                                     \
  X(int, mkdir, (const char* path, mode_t mode), (path, mode))                                  \
  X(int, rename, (const char* from, const char* to), (from, to))                                \
  X(ssize_t, readlink, (const char* path, char* buffer, size_t size), (path, buffer, size))     \
  X(char*, realpath, (const char* path, char* resolved), (path, resolved))                      \
  X(int, renameat2, (int from_at, const char* from, int to_at, const char* to, unsigned flags), \
    (from_at, from, to_at, to, flags))                                                          \
  X(int, chmod, (const char* path, mode_t mode), (path, mode))                                  \
  X(int, fchmod, (int fd, mode_t mode), (fd, mode))                                             \
  X(int, flock, (int fd, int operation), (fd, operation))                                       \
  X(int, fsync, (int fd), (fd))                                                                 \
  X(int, futimens, (int fd, const struct timespec* times), (fd, times))                         \
  X(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))                  \
  X(DIR*, opendir, (const char* path), (path))                                                  \
  X(DIR*, fdopendir, (int fd), (fd))                                                            \
  X(dirent*, readdir, (DIR * listing), (listing))                                               \
  X(int, closedir, (DIR * listing), (listing))

struct KernelCalls {
#define ONEFILE_DECLARE_KERNEL_CALL(result, name, parameters, arguments) result(*name) parameters;
  ONEFILE_KERNEL_CALLS(ONEFILE_DECLARE_KERNEL_CALL)
#undef ONEFILE_DECLARE_KERNEL_CALL
};

// The calls in use, and the system's own (for restoring an entry).
extern KernelCalls kernel_calls;
extern const KernelCalls default_kernel_calls;

#define ONEFILE_FORWARD_KERNEL_CALL(result, name, parameters, arguments) \
  inline result name parameters { return kernel_calls.name arguments; }
ONEFILE_KERNEL_CALLS(ONEFILE_FORWARD_KERNEL_CALL)
#undef ONEFILE_FORWARD_KERNEL_CALL

// Opening without creating: no mode.
inline int open(const char* path, int flags) { return open(path, flags, 0); }
inline int openat(int at, const char* path, int flags) { return openat(at, path, flags, 0); }

}  // namespace posix::sys
