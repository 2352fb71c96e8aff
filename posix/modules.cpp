// Modules: the application module is dlopen'd by its absolute path, as a
// program's own libraries are loaded: every symbol bound at once, and its
// symbols global, so that the extension modules an embedded interpreter
// loads later find the interpreter's symbols. There is no search list to add
// a directory to: an application module finds the libraries it carries
// beside it through its RUNPATH ($ORIGIN).
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

// Stands for the system library that holds GetFinalPathNameByHandleW.
char kernel_module;

uint32_t get_final_path_through_table(Handle file, char16_t* path, uint32_t capacity,
                                      uint32_t flags) {
  return os::system_calls.GetFinalPathNameByHandleW(file, path, capacity, flags);
}

// The loader expands "$ORIGIN", "$LIB" and "$PLATFORM" in the path it is
// given: a module below a folder whose name holds a "$" (a TMPDIR such as
// "/tmp/$ORIGIN") is loaded through a descriptor on its folder instead,
// which stays open: the module's $ORIGIN names that descriptor for the
// libraries it loads later. Without /proc the path is taken as it is.
void* load_module(const char* path) {
  const char* slash = strrchr(path, '/');
  if (strchr(path, '$') == nullptr || slash == nullptr || strchr(slash, '$') != nullptr ||
      !proc_is_mounted()) {
    return dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  }
  OwnedText folder(strndup(path, static_cast<size_t>(slash - path) + 1));
  int fd = folder.data != nullptr ? open(folder.data, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  char through[PATH_MAX];
  snprintf(through, sizeof through, "/proc/self/fd/%d%s", fd, slash);
  void* module = dlopen(through, RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) close(fd);
  return module;
}

}  // namespace

Module GetModuleHandleA(const char* name) {
  if (name != nullptr && strcasecmp(name, "Kernel32.dll") == 0) return &kernel_module;
  set_error_from_errno(ENOENT);
  return nullptr;
}

Function GetProcAddress(Module module, const char* name) {
  if (module == &kernel_module) {
    if (strcmp(name, "GetFinalPathNameByHandleW") == 0) {
      return reinterpret_cast<Function>(&get_final_path_through_table);
    }
    set_error_from_errno(ENOENT);
    return nullptr;
  }
  void* address = dlsym(module, name);
  if (address == nullptr) {
    set_error_with_text(ENOENT, dlerror());
    return nullptr;
  }
  return reinterpret_cast<Function>(address);
}

Module LoadLibraryExW(const char16_t* path, Handle, uint32_t) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return nullptr;
  // From here on the application's: its standard streams as the user gave them.
  release_standard_descriptors();
  void* module = load_module(system_path.data);
  if (module != nullptr) return module;
  const char* reason = dlerror();
  struct stat status;
  bool missing = stat(system_path.data, &status) != 0 ||
                 (reason != nullptr && strstr(reason, "cannot open shared object file") != nullptr);
  // The loader only says that it could not map the file: a folder on a file
  // system mounted noexec (a hardened /tmp) is named as the cause.
  struct statvfs file_system;
  if (!missing && statvfs(system_path.data, &file_system) == 0 &&
      (file_system.f_flag & ST_NOEXEC) != 0) {
    char text[1024];
    snprintf(text, sizeof text,
             "%s; its folder is on a file system mounted noexec, where no library may be "
             "loaded: set TMPDIR to a folder where programs may run",
             reason != nullptr ? reason : system_path.data);
    set_error_with_text(EPERM, text);
    return nullptr;
  }
  set_error_with_text(missing ? ENOENT : ENOEXEC, reason);
  return nullptr;
}

bool SetDllDirectoryW(const char16_t*) { return 1; }

void* AddDllDirectory(const char16_t*) { return &kernel_module; }

bool SetDefaultDllDirectories(uint32_t) { return 1; }

}  // namespace posix
