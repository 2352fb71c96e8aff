// Removal under Wine on Linux. Wine shows a Unix symbolic link to a file as
// the file itself (same attributes, same file index) and resolves every
// handle to the link's target: DeleteFileW, a deletion through a handle
// opened on the link, and even MoveFileExW act on the target, outside the
// folder being removed. There the entry is removed by its Unix name with
// unlinkat, which never follows a link, through the Linux system call
// itself (Wine runs this code as a Linux process and passes the call on).

#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

using HostVersionFunction = void(CDECL*)(const char** system, const char** release);
using UnixNameFunction = char*(CDECL*)(const wchar_t* path);

enum class Host { unknown, windows, wine_on_linux };
Host host = Host::unknown;
UnixNameFunction unix_name_of = nullptr;

bool same_text(const char* one, const char* other) {
  for (; *one != 0 && *one == *other; ++one, ++other) {
  }
  return *one == *other;
}

// Linux x86-64's own call numbers and flags (64-bit registers: a long is
// 32 bits here).
constexpr long long linux_unlinkat = 263;
constexpr long long linux_at_current_directory = -100;
constexpr long long linux_at_remove_directory = 0x200;

long long call_linux(long long number, long long first, long long second, long long third) {
  long long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(first), "S"(second), "d"(third)
                   : "rcx", "r11", "memory");
  return result;
}

}  // namespace

bool runs_on_wine_linux() {
  if (host == Host::unknown) {
    host = Host::windows;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto host_version = reinterpret_cast<HostVersionFunction>(
        ntdll != nullptr ? reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_host_version"))
                         : nullptr);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    unix_name_of = reinterpret_cast<UnixNameFunction>(
        kernel != nullptr
            ? reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name"))
            : nullptr);
    const char* system = nullptr;
    const char* release = nullptr;
    if (host_version != nullptr) host_version(&system, &release);
    if (system != nullptr && same_text(system, "Linux") && unix_name_of != nullptr) {
      host = Host::wine_on_linux;
    }
  }
  return host == Host::wine_on_linux;
}

bool remove_host_entry(const wchar_t* path, bool directory) {
  char* name = unix_name_of(path);
  if (name == nullptr) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  long long result =
      call_linux(linux_unlinkat, linux_at_current_directory, reinterpret_cast<long long>(name),
                 directory ? linux_at_remove_directory : 0);
  ::HeapFree(::GetProcessHeap(), 0, name);
  if (result != 0) ::SetLastError(ERROR_ACCESS_DENIED);
  return result == 0;
}

}  // namespace windows_backend
