// Processes, the command line and console events: forwarded to kernel32 and
// shell32.

#include "platform/windows/windows_internal.h"

namespace windows_backend {
namespace {

// The system calls its handlers with its own types; each registered handler
// of the launcher is reached through this one.
constexpr int most_handlers = 4;
// Filled in the order of registration; only the first handler_count entries are valid, never more
// than most_handlers.
os::PHANDLER_ROUTINE handlers[most_handlers];
int handler_count = 0;

BOOL WINAPI dispatch_console_event(DWORD event_kind) {
  // Asks from the newest handler to the oldest; the first that returns nonzero ends the search,
  // and FALSE passes the event on to the system's next handler.
  for (int i = handler_count - 1; i >= 0; --i) {
    if (handlers[i](event_kind)) return TRUE;
  }
  return FALSE;
}

}  // namespace

os::DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }

os::HANDLE OpenProcess(os::DWORD access, os::BOOL inherit, os::DWORD process_id) {
  return ::OpenProcess(access, inherit, process_id);
}

os::DWORD K32GetModuleFileNameExW(os::HANDLE process, os::HMODULE module, os::LPWSTR buffer,
                                  os::DWORD size) {
  return ::K32GetModuleFileNameExW(process, static_cast<HMODULE>(module), to_wide(buffer), size);
}

os::BOOL CreateProcessW(os::LPCWSTR application, os::LPWSTR command_line, void* process_security,
                        void* thread_security, os::BOOL inherit_handles, os::DWORD creation_flags,
                        void* environment, os::LPCWSTR current_directory, os::STARTUPINFOW* startup,
                        os::PROCESS_INFORMATION* information) {
  // The os structures reach the system by pointer casts, which need matching sizes; the asserts
  // stop the build if they differ.
  static_assert(sizeof(::STARTUPINFOW) == sizeof(os::STARTUPINFOW));
  static_assert(sizeof(::PROCESS_INFORMATION) == sizeof(os::PROCESS_INFORMATION));
  return ::CreateProcessW(to_wide(application), to_wide(command_line),
                          static_cast<SECURITY_ATTRIBUTES*>(process_security),
                          static_cast<SECURITY_ATTRIBUTES*>(thread_security), inherit_handles,
                          creation_flags, environment, to_wide(current_directory),
                          reinterpret_cast<::STARTUPINFOW*>(startup),
                          reinterpret_cast<::PROCESS_INFORMATION*>(information));
}

os::DWORD WaitForSingleObject(os::HANDLE handle, os::DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

os::BOOL GetExitCodeProcess(os::HANDLE process, os::DWORD* exit_code) {
  DWORD code = 0;
  // The system's result goes into a local first, so exit_code is written only when the call
  // succeeds and keeps its old value otherwise.
  BOOL result = ::GetExitCodeProcess(process, &code);
  if (result) *exit_code = code;
  return result;
}

os::BOOL TerminateProcess(os::HANDLE process, os::UINT exit_code) {
  return ::TerminateProcess(process, exit_code);
}

os::HANDLE GetStdHandle(os::DWORD which) { return ::GetStdHandle(which); }

// The casts rely on wchar_t and char16_t both being 16-bit units on Windows; the returned text
// belongs to the system.
os::LPWSTR GetCommandLineW() { return reinterpret_cast<os::LPWSTR>(::GetCommandLineW()); }

os::LPWSTR* CommandLineToArgvW(os::LPCWSTR command_line, int* count) {
  return reinterpret_cast<os::LPWSTR*>(::CommandLineToArgvW(to_wide(command_line), count));
}

os::BOOL SetConsoleCtrlHandler(os::PHANDLER_ROUTINE handler, os::BOOL add) {
  // Only adding is supported: a null handler, a removal or a fifth handler fails with
  // ERROR_INVALID_PARAMETER and stores nothing.
  if (handler == nullptr || !add || handler_count >= most_handlers) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // dispatch_console_event is registered with the system once, with the first handler; if that
  // fails, nothing is stored and the system's own last error stays.
  if (handler_count == 0 && !::SetConsoleCtrlHandler(dispatch_console_event, TRUE)) return FALSE;
  handlers[handler_count++] = handler;
  return TRUE;
}

}  // namespace windows_backend
