// Modules: the application module is dlopen'd by its absolute path. There is
// no search list to add a directory to: an application module finds the
// libraries it carries beside it through its RUNPATH ($ORIGIN).
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

// Stands for the system library that holds GetFinalPathNameByHandleW.
char kernel_module;

DWORD get_final_path_through_table(HANDLE file, LPWSTR path, DWORD capacity, DWORD flags) {
  return os::system_calls.GetFinalPathNameByHandleW(file, path, capacity, flags);
}

}  // namespace

HMODULE GetModuleHandleA(const char* name) {
  if (name != nullptr && strcasecmp(name, "Kernel32.dll") == 0) return &kernel_module;
  set_error_with_text(ERROR_MOD_NOT_FOUND, nullptr);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module == &kernel_module) {
    if (strcmp(name, "GetFinalPathNameByHandleW") == 0) {
      return reinterpret_cast<FARPROC>(&get_final_path_through_table);
    }
    set_error_with_text(ERROR_PROC_NOT_FOUND, nullptr);
    return nullptr;
  }
  void* address = dlsym(module, name);
  if (address == nullptr) {
    set_error_with_text(ERROR_PROC_NOT_FOUND, dlerror());
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

HMODULE LoadLibraryExW(LPCWSTR path, HANDLE, DWORD) {
  OwnedText system_path(to_system_path(path));
  if (system_path.data == nullptr) return nullptr;
  void* module = dlopen(system_path.data, RTLD_NOW | RTLD_LOCAL);
  if (module != nullptr) return module;
  const char* reason = dlerror();
  struct stat status;
  bool missing = stat(system_path.data, &status) != 0 ||
                 (reason != nullptr && strstr(reason, "cannot open shared object file") != nullptr);
  set_error_with_text(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT, reason);
  return nullptr;
}

BOOL SetDllDirectoryW(LPCWSTR) { return 1; }

void* AddDllDirectory(LPCWSTR) { return &kernel_module; }

}  // namespace posix
