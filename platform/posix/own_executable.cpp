// The launcher's own executable file. It is opened once at start-up and the
// descriptor kept: the child is started through it and the own path read
// from it, so both stay this very file when its path is replaced (a package
// upgrade) or removed while the launcher unpacks.
//
// Started through the dynamic loader (ld.so ./app ARGS, which runs programs
// from a folder that may not be executed), /proc/self/exe is the loader;
// the program is the file the loader was given (AT_EXECFN).
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

int own_fd = -1;
char* own_path;  // from malloc, read once

bool started_through_loader() {
  // A dynamically linked program started by the kernel has the loader's base
  // here; run by the loader as a program, there is none.
  return getauxval(AT_BASE) == 0;
}

// A child started through a descriptor is named after the descriptor's
// number (ps shows "3"): it takes the name of its file again.
void keep_own_name(const char* path) {
  const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (executed == nullptr ||
      (strncmp(executed, "/dev/fd/", 8) != 0 && strncmp(executed, "/proc/self/fd/", 14) != 0)) {
    return;
  }
  const char* slash = strrchr(path, '/');
  prctl(PR_SET_NAME, slash != nullptr ? slash + 1 : path, 0, 0, 0);
}

}  // namespace

bool open_own_executable() {
  const char* program = "/proc/self/exe";
  if (started_through_loader()) {
    const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (executed != nullptr) program = executed;
  }
  own_fd = open(program, O_RDONLY | O_CLOEXEC);
  if (own_fd < 0) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", own_fd);
  own_path = read_link(link);
  if (own_path == nullptr) return false;
  keep_own_name(own_path);
  return true;
}

int own_executable_descriptor() { return own_fd; }

const char* own_executable_path() { return own_path; }

bool maps_own_executable(pid_t pid) {
  struct stat own;
  if (own_fd < 0 || fstat(own_fd, &own) != 0) return false;
  char name[64];
  snprintf(name, sizeof name, "/proc/%d/maps", static_cast<int>(pid));
  FILE* maps = fopen(name, "re");
  if (maps == nullptr) return false;
  bool found = false;
  char line[4096 + 256];
  while (!found && fgets(line, sizeof line, maps) != nullptr) {
    unsigned device_major = 0, device_minor = 0;
    unsigned long long inode = 0;
    if (sscanf(line, "%*x-%*x %*s %*x %x:%x %llu", &device_major, &device_minor, &inode) == 3 &&
        inode != 0) {
      found = inode == own.st_ino && device_major == major(own.st_dev) &&
              device_minor == minor(own.st_dev);
    }
  }
  fclose(maps);
  return found;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity) {
  if (module != nullptr) {
    set_error_from_errno(ENOENT);
    return 0;
  }
  if (own_path == nullptr) {
    set_error_from_errno(EBADF);
    return 0;
  }
  return copy_cut_utf8(own_path, buffer, capacity);
}

}  // namespace posix
