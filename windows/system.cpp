// Errors, environment, time, modules and locks: forwarded to kernel32.
#include "windows/windows_internal.h"

namespace windows_backend {

os::DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(os::DWORD code) { ::SetLastError(code); }

os::DWORD FormatMessageA(os::DWORD flags, const void* source, os::DWORD message_id,
                         os::DWORD language_id, char* buffer, os::DWORD size, void* arguments) {
  DWORD length = ::FormatMessageA(flags, source, message_id, language_id, buffer, size,
                                  static_cast<va_list*>(arguments));
  const char* library = missing_library_for(message_id);
  if (library == nullptr || length == 0 || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0) {
    return length;
  }
  // "<library>: <the system's text>", as the Linux loader words it.
  char* text = *reinterpret_cast<char**>(buffer);
  DWORD library_length = ::lstrlenA(library);
  auto* named = static_cast<char*>(::LocalAlloc(LMEM_FIXED, library_length + 2 + length + 1));
  if (named == nullptr) return length;
  ::CopyMemory(named, library, library_length);
  named[library_length] = ':';
  named[library_length + 1] = ' ';
  ::CopyMemory(named + library_length + 2, text, length + 1);
  ::LocalFree(text);
  *reinterpret_cast<char**>(buffer) = named;
  return library_length + 2 + length;
}

os::DWORD GetEnvironmentVariableW(os::LPCWSTR name, os::LPWSTR buffer, os::DWORD size) {
  return ::GetEnvironmentVariableW(to_wide(name), to_wide(buffer), size);
}

os::BOOL SetEnvironmentVariableW(os::LPCWSTR name, os::LPCWSTR value) {
  return ::SetEnvironmentVariableW(to_wide(name), to_wide(value));
}

void GetSystemTimeAsFileTime(os::FILETIME* time) {
  ::FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  time->dwLowDateTime = now.dwLowDateTime;
  time->dwHighDateTime = now.dwHighDateTime;
}

os::BOOL QueryPerformanceCounter(os::LARGE_INTEGER* counter) {
  ::LARGE_INTEGER value;
  BOOL result = ::QueryPerformanceCounter(&value);
  counter->QuadPart = value.QuadPart;
  return result;
}

void Sleep(os::DWORD milliseconds) { ::Sleep(milliseconds); }

os::DWORD GetModuleFileNameW(os::HMODULE module, os::LPWSTR buffer, os::DWORD capacity) {
  return ::GetModuleFileNameW(static_cast<HMODULE>(module), to_wide(buffer), capacity);
}

os::HMODULE GetModuleHandleA(const char* name) { return ::GetModuleHandleA(name); }

os::FARPROC GetProcAddress(os::HMODULE module, const char* name) {
  return reinterpret_cast<os::FARPROC>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

os::BOOL SetDllDirectoryW(os::LPCWSTR path) { return ::SetDllDirectoryW(to_wide(path)); }

void* AddDllDirectory(os::LPCWSTR path) {
  remember_added_directory(to_wide(path));
  return ::AddDllDirectory(to_wide(path));
}

os::BOOL SetDefaultDllDirectories(os::DWORD flags) { return ::SetDefaultDllDirectories(flags); }

// A module that needs a library found nowhere is told apart by the name of
// that library (FormatMessageA puts it before the system's text).
os::HMODULE LoadLibraryExW(os::LPCWSTR path, os::HANDLE file, os::DWORD flags) {
  HMODULE module = ::LoadLibraryExW(to_wide(path), file, flags);
  if (module == nullptr) {
    DWORD code = ::GetLastError();
    if (code == ERROR_MOD_NOT_FOUND) find_missing_library(to_wide(path), code);
    ::SetLastError(code);
  }
  return module;
}

// The parent's job object ends the child with the parent (process.cpp).
void follow_parent(os::DWORD) {}

// The system refuses to load an image whose file is cut short.
os::BOOL image_holds(const void*, const void*) { return TRUE; }

// Unlocking pages that were never locked takes them out of the working set
// (they are read again from the file when needed): the payload read so far
// leaves memory as it does on Linux.
void forget_read_pages(const void* start, const void* end) {
  auto first = reinterpret_cast<uintptr_t>(start);
  auto last = reinterpret_cast<uintptr_t>(end);
  if (last > first) ::VirtualUnlock(const_cast<void*>(start), last - first);
}

// An abort writes no dump file on Windows.
void forgo_core_dump() {}

// Large pages need a privilege users lack: committed ordinary pages.
void* allocate_large(size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_large(void* block, size_t) {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

void InitializeCriticalSection(os::CRITICAL_SECTION* lock) {
  static_assert(sizeof(::CRITICAL_SECTION) <= sizeof(lock->opaque));
  ::InitializeCriticalSection(reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque));
}

void EnterCriticalSection(os::CRITICAL_SECTION* lock) {
  ::EnterCriticalSection(reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque));
}

void LeaveCriticalSection(os::CRITICAL_SECTION* lock) {
  ::LeaveCriticalSection(reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque));
}

}  // namespace windows_backend
