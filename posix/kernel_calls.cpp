#include "posix/kernel_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace posix::sys {
namespace {

// A descriptor's copy numbered lowest or above.
int duplicate_at_least(int fd, int lowest) { return ::fcntl(fd, F_DUPFD, lowest); }

}  // namespace

const KernelCalls default_kernel_calls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int at, const char* path, int flags, mode_t mode) {
      return ::openat(at, path, flags, mode);
    },
    ::close,
    ::dup,
    duplicate_at_least,
    ::fstat,
    ::fstatat,
    ::statx,
    ::stat,
    ::lstat,
    ::mkdirat,
    ::unlinkat,
    ::unlink,
    ::rmdir,
    ::renameat2,
    ::chmod,
    ::fchmod,
    ::flock,
    ::fsync,
    ::futimens,
    ::write,
    ::fdopendir,
    ::readdir,
    ::closedir,
};

KernelCalls kernel_calls = default_kernel_calls;

}  // namespace posix::sys
