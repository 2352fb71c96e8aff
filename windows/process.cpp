// Processes, the command line, the child's job and console events: forwarded to
// kernel32 and shell32.

#include "platform/command_line.h"
#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

// The system calls its handlers with its own types; each registered handler
// of the launcher is reached through this one.
constexpr int most_handlers = 4;
os::EventHandler handlers[most_handlers];
int handler_count = 0;

// The rebuilt command line; its capacity is the system's limit.
constexpr size_t command_line_capacity = 32768;
struct ChildCommand {
  const char16_t* application;
  char16_t line[command_line_capacity];
} command;

BOOL WINAPI dispatch_console_event(DWORD event_kind) {
  for (int i = handler_count - 1; i >= 0; --i) {
    if (handlers[i](event_kind)) return TRUE;
  }
  return FALSE;
}

}  // namespace

uint32_t current_process_id() { return ::GetCurrentProcessId(); }

os::Handle OpenProcess(uint32_t access, bool inherit, uint32_t process_id) {
  return ::OpenProcess(access, inherit, process_id);
}

uint32_t K32GetModuleFileNameExW(os::Handle process, os::Module module, char16_t* buffer,
                                 uint32_t size) {
  return ::K32GetModuleFileNameExW(process, static_cast<HMODULE>(module), to_wide(buffer), size);
}

uint32_t WaitForSingleObject(os::Handle handle, uint32_t milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

bool get_exit_code(os::Handle process, uint32_t* exit_code) {
  DWORD code = 0;
  BOOL result = ::GetExitCodeProcess(process, &code);
  if (result) *exit_code = code;
  return result;
}

bool terminate_process(os::Handle process, uint32_t exit_code) {
  return ::TerminateProcess(process, exit_code);
}

wchar_t** split_command_line(const wchar_t* line, int* count) {
  using Function = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  auto split =
      reinterpret_cast<Function>(find_system_function(L"shell32.dll", "CommandLineToArgvW"));
  return split != nullptr ? split(line, count) : nullptr;
}

char16_t** get_program_arguments(int* count) {
  return reinterpret_cast<char16_t**>(split_command_line(::GetCommandLineW(), count));
}

// The command line is built from the arguments by the quoting that the
// system's splitting reverses. One that does not fit the system's limit is
// refused as CreateProcessW would refuse it, before anything is started.
os::Handle prepare_child_command(const char16_t* application, char16_t* const* arguments,
                                 int count) {
  size_t length = 0;
  bool fits = true;
  command.line[0] = 0;
  auto put = [&](char16_t unit) {
    if (length + 2 > command_line_capacity) {
      fits = false;
      return;
    }
    command.line[length++] = unit;
    command.line[length] = 0;
  };
  for (int i = 0; i < count && fits; ++i) {
    if (i >= 1) put(u' ');
    quote_command_line_argument(arguments[i], put);
  }
  if (!fits) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  command.application = application;
  return &command;
}

// The job that ends the child with the launcher: when the launcher's last
// handle to it closes (the launcher ends, however it ends), the system ends
// every process in it. Made once; null when the system refuses a job.
HANDLE make_child_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A process the application starts on purpose outside the job
  // (CREATE_BREAKAWAY_FROM_JOB: an updater, a relaunch) outlives the
  // launcher; everything else ends with it.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// The child gets the standard handles and inherits the handles and the
// environment; it starts in the current folder. It starts suspended and
// runs once it is in the job, so that nothing it starts escapes the job.
os::Handle start_child_process(os::Handle prepared) {
  auto* child = static_cast<ChildCommand*>(prepared);
  ::STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.cb = sizeof startup;
  ::PROCESS_INFORMATION process{};
  if (!::CreateProcessW(to_wide(child->application), to_wide(child->line), nullptr, nullptr, TRUE,
                        NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
    return nullptr;
  }
  static HANDLE job = make_child_job();
  // Without a job (a system that refuses nested jobs) the child still runs.
  if (job != nullptr) ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

bool SetConsoleCtrlHandler(os::EventHandler handler, bool add) {
  if (handler == nullptr || !add || handler_count >= most_handlers) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (handler_count == 0 && !::SetConsoleCtrlHandler(dispatch_console_event, TRUE)) return FALSE;
  handlers[handler_count++] = handler;
  return TRUE;
}

}  // namespace windows_backend
