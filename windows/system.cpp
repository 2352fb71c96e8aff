// Errors, environment, time, modules and locks: forwarded to kernel32.
#include "windows/windows_internal.h"

namespace windows_backend {

uint32_t last_error() { return ::GetLastError(); }

void set_last_error(uint32_t code) { ::SetLastError(code); }

// The system's text in English, after "<library>: " where a DLL a module
// needs is missing, as the Linux loader words it.
uint32_t describe_error(uint32_t code, char* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = 0;
  DWORD used = 0;
  if (const char* library = missing_library_for(code)) {
    DWORD library_length = ::lstrlenA(library);
    if (library_length + 3 < capacity) {
      ::CopyMemory(buffer, library, library_length);
      buffer[library_length] = ':';
      buffer[library_length + 1] = ' ';
      used = library_length + 2;
    }
  }
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0x409, buffer + used, capacity - used, nullptr);
  if (length == 0) {
    buffer[0] = 0;
    return 0;
  }
  return used + length;
}

uint32_t get_environment_variable(const char16_t* name, char16_t* buffer, uint32_t size) {
  return ::GetEnvironmentVariableW(to_wide(name), to_wide(buffer), size);
}

bool set_environment_variable(const char16_t* name, const char16_t* value) {
  return ::SetEnvironmentVariableW(to_wide(name), to_wide(value));
}

// Windows counts 100-nanosecond intervals since 1601-01-01 UTC.
int64_t get_system_time_ns() {
  ::FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  auto ticks =
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return os::unix_ns_from_windows_ticks(ticks);
}

int64_t read_fine_clock() {
  ::LARGE_INTEGER value{};
  ::QueryPerformanceCounter(&value);
  return value.QuadPart;
}

void sleep_ms(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint32_t GetModuleFileNameW(os::Module module, char16_t* buffer, uint32_t capacity) {
  return ::GetModuleFileNameW(static_cast<HMODULE>(module), to_wide(buffer), capacity);
}

os::Module GetModuleHandleA(const char* name) { return ::GetModuleHandleA(name); }

os::Function GetProcAddress(os::Module module, const char* name) {
  return reinterpret_cast<os::Function>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

bool SetDllDirectoryW(const char16_t* path) { return ::SetDllDirectoryW(to_wide(path)); }

void* AddDllDirectory(const char16_t* path) {
  remember_added_directory(to_wide(path));
  return ::AddDllDirectory(to_wide(path));
}

bool SetDefaultDllDirectories(uint32_t flags) { return ::SetDefaultDllDirectories(flags); }

// A module that needs a library found nowhere is told apart by the name of
// that library (describe_error puts it before the system's text).
os::Module LoadLibraryExW(const char16_t* path, os::Handle file, uint32_t flags) {
  HMODULE module = ::LoadLibraryExW(to_wide(path), file, flags);
  if (module == nullptr) {
    DWORD code = ::GetLastError();
    if (code == ERROR_MOD_NOT_FOUND) find_missing_library(to_wide(path), code);
    ::SetLastError(code);
  }
  return module;
}

// The parent's job object ends the child with the parent (process.cpp).
void follow_parent(uint32_t) {}

// The system refuses to load an image whose file is cut short.
bool image_holds(const void*, const void*) { return TRUE; }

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

void initialize_mutex(os::Mutex* lock) {
  static_assert(sizeof(::CRITICAL_SECTION) <= sizeof(lock->opaque));
  ::InitializeCriticalSection(reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque));
}

void lock_mutex(os::Mutex* lock) {
  ::EnterCriticalSection(reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque));
}

void unlock_mutex(os::Mutex* lock) {
  ::LeaveCriticalSection(reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque));
}

}  // namespace windows_backend
