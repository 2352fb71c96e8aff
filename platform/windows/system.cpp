// Errors, environment, time, modules and locks: forwarded to kernel32.
#include "platform/windows/windows_internal.h"

namespace windows_backend {

os::DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(os::DWORD code) { ::SetLastError(code); }

os::DWORD FormatMessageA(os::DWORD flags, const void* source, os::DWORD message_id,
                         os::DWORD language_id, char* buffer, os::DWORD size, void* arguments) {
  // arguments is handed over as the va_list pointer FormatMessageA takes for the message's
  // inserts.
  return ::FormatMessageA(flags, source, message_id, language_id, buffer, size,
                          static_cast<va_list*>(arguments));
}

os::DWORD GetEnvironmentVariableW(os::LPCWSTR name, os::LPWSTR buffer, os::DWORD size) {
  // Returns the characters written, or the size needed (terminator included) when buffer is too
  // small, as the system call does.
  return ::GetEnvironmentVariableW(to_wide(name), to_wide(buffer), size);
}

os::BOOL SetEnvironmentVariableW(os::LPCWSTR name, os::LPCWSTR value) {
  return ::SetEnvironmentVariableW(to_wide(name), to_wide(value));
}

void GetSystemTimeAsFileTime(os::FILETIME* time) {
  ::FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // Copied field by field, so os::FILETIME only has to name the two fields, not share the system's
  // layout.
  time->dwLowDateTime = now.dwLowDateTime;
  time->dwHighDateTime = now.dwHighDateTime;
}

os::BOOL QueryPerformanceCounter(os::LARGE_INTEGER* counter) {
  ::LARGE_INTEGER value;
  BOOL result = ::QueryPerformanceCounter(&value);
  // The counter is written even when the call fails, so callers check the result before using it.
  counter->QuadPart = value.QuadPart;
  return result;
}

void Sleep(os::DWORD milliseconds) { ::Sleep(milliseconds); }

os::DWORD GetModuleFileNameW(os::HMODULE module, os::LPWSTR buffer, os::DWORD capacity) {
  return ::GetModuleFileNameW(static_cast<HMODULE>(module), to_wide(buffer), capacity);
}

os::HMODULE GetModuleHandleA(const char* name) { return ::GetModuleHandleA(name); }

os::FARPROC GetProcAddress(os::HMODULE module, const char* name) {
  // Null when the module exports no such name; the cast only changes the pointer's declared type.
  return reinterpret_cast<os::FARPROC>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

os::BOOL SetDllDirectoryW(os::LPCWSTR path) { return ::SetDllDirectoryW(to_wide(path)); }

void* AddDllDirectory(os::LPCWSTR path) { return ::AddDllDirectory(to_wide(path)); }

os::BOOL SetDefaultDllDirectories(os::DWORD flags) { return ::SetDefaultDllDirectories(flags); }

os::HMODULE LoadLibraryExW(os::LPCWSTR path, os::HANDLE file, os::DWORD flags) {
  return ::LoadLibraryExW(to_wide(path), file, flags);
}

// The parent's job object ends the child with the parent (process.cpp).
void follow_parent(os::DWORD) {}

void InitializeCriticalSection(os::CRITICAL_SECTION* lock) {
  // The system's CRITICAL_SECTION lives in the opaque bytes; the assert stops the build if they
  // are too small. Enter and Leave need the lock initialized first.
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
