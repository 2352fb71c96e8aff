// The launcher's own executable file. It is opened once at start-up and the
// descriptor kept: the child is started through it and the own path read
// from it, so both stay this very file when its path is replaced (a package
// upgrade) or removed while the launcher unpacks.
//
// Started through the dynamic loader (ld.so ./app ARGS, which runs programs
// from a folder that may not be executed), /proc/self/exe is the loader;
// the program is the file the loader was given (AT_EXECFN). Without /proc (a
// chroot, a sandbox) the file is the one the kernel was asked to run
// (AT_EXECFN as well), and its path is that file's full path.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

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

// Without /proc: a file run through its descriptor ("/dev/fd/N", as fexecve
// names it) is that descriptor, which the launcher that ran it left open for
// this; -1 for any other name, or when N is not open.
int executed_descriptor(const char* executed) {
  const char* const prefixes[] = {"/dev/fd/", "/proc/self/fd/"};
  for (const char* prefix : prefixes) {
    size_t length = strlen(prefix);
    if (strncmp(executed, prefix, length) != 0) continue;
    char* end = nullptr;
    long number = strtol(executed + length, &end, 10);
    if (end == executed + length || *end != 0 || number < 0 || number > INT_MAX) return -1;
    return fcntl(static_cast<int>(number), F_GETFD) >= 0 ? static_cast<int>(number) : -1;
  }
  return -1;
}

// Without /proc: the full path of the first name that names the opened file
// itself (the same device and inode), or null.
char* path_of_own_file(const char* const* names, size_t count) {
  struct stat own;
  if (fstat(own_fd, &own) != 0) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (names[i] == nullptr || names[i][0] == 0) continue;
    char* path = realpath(names[i], nullptr);
    struct stat named;
    if (path != nullptr && stat(path, &named) == 0 && named.st_dev == own.st_dev &&
        named.st_ino == own.st_ino) {
      return path;
    }
    free(path);
  }
  return nullptr;
}

bool open_own_executable_without_proc(const char* executed, const char* argument0) {
  int inherited = executed != nullptr ? executed_descriptor(executed) : -1;
  if (inherited >= 0) {
    own_fd = fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    close(inherited);
    executed = nullptr;  // a descriptor's name, no path
  } else if (executed != nullptr) {
    own_fd = open(executed, O_RDONLY | O_CLOEXEC);
  }
  if (own_fd < 0) return false;
  const char* names[] = {executed, argument0};
  own_path = path_of_own_file(names, 2);
  if (own_path == nullptr) return false;
  keep_own_name(own_path);
  return true;
}

}  // namespace

bool open_own_executable(const char* argument0) {
  const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!proc_is_mounted()) return open_own_executable_without_proc(executed, argument0);
  const char* program = "/proc/self/exe";
  if (started_through_loader() && executed != nullptr) program = executed;
  own_fd = open(program, O_RDONLY | O_CLOEXEC);
  if (own_fd < 0) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", own_fd);
  own_path = read_link(link);
  if (own_path == nullptr) return false;
  keep_own_name(own_path);
  return true;
}

bool proc_is_mounted() {
  static int mounted = -1;
  if (mounted < 0) mounted = access("/proc/self/fd", F_OK) == 0 ? 1 : 0;
  return mounted == 1;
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

uint32_t GetModuleFileNameW(Module module, char16_t* buffer, uint32_t capacity) {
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
