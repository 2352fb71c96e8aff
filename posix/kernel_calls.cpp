#include "posix/kernel_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A descriptor's copy numbered lowest or above.
int dup_at_least(int fd, int lowest) { return ::fcntl(fd, F_DUPFD, lowest); }

}  // namespace

namespace posix::sys {

// Each entry calls the system's function of its name (in the global
// namespace), so that the table's order cannot go wrong.
const KernelCalls default_kernel_calls = {
#define ONEFILE_SYSTEM_FUNCTION(result, name, parameters, arguments) \
  [] parameters -> result { return ::name arguments; },
    ONEFILE_KERNEL_CALLS(ONEFILE_SYSTEM_FUNCTION)
#undef ONEFILE_SYSTEM_FUNCTION
};

KernelCalls kernel_calls = default_kernel_calls;

}  // namespace posix::sys
