// driver EXIT_FILE PROGRAM [ARGUMENTS...]: starts PROGRAM with the arguments
// and this process's standard handles, waits, and writes its exit code, all
// 32 bits, in hexadecimal to EXIT_FILE. Console events do not end it.
// Set for the program through the driver's environment:
//   ONEFILE_DRIVER_ARGV0   the command line names the program by that text
//   ONEFILE_DRIVER_LONG    one more argument of that many "x" (the driver's
//                          own command line could not carry it)
//   ONEFILE_DRIVER_TEMP    TEMP and TMP (Wine sets them from its prefix)
//   ONEFILE_DRIVER_PATH    put in front of PATH
//   ONEFILE_DRIVER_KILL    once this file exists, the program is terminated
//                          (as a task manager ends a process); the file
//                          names the process id of the program's child, and
//                          the driver writes 0 to EXIT_FILE when that child
//                          has ended within 3 s, 1 when it still runs
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') ++backslashes, ++i;
    if (i == argument.size()) {
      line.append(2 * backslashes, L'\\');
      break;
    }
    line.append(argument[i] == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    line += argument[i];
  }
  line += L'"';
}

DWORD terminate_and_watch_child(HANDLE program, const wchar_t* ready) {
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 600 && file == INVALID_HANDLE_VALUE; ++i) {
    file = CreateFileW(ready, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Sleep(100);
  }
  char text[32] = {};
  DWORD got = 0;
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, strtoul(text, nullptr, 10));
  TerminateProcess(program, 9);
  WaitForSingleObject(program, INFINITE);
  if (child == nullptr) return 2;
  return WaitForSingleObject(child, 3000) == WAIT_OBJECT_0 ? 0 : 1;
}

// Console events are the program's business: the driver outlives them.
BOOL WINAPI keep_running(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 100;
  SetConsoleCtrlHandler(keep_running, TRUE);
  std::wstring line;
  wchar_t argv0[256];
  DWORD argv0_length = GetEnvironmentVariableW(L"ONEFILE_DRIVER_ARGV0", argv0, 256);
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += L' ';
    append_quoted(line, i == 2 && argv0_length > 0 && argv0_length < 256 ? argv0 : argv[i]);
  }
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(L"ONEFILE_DRIVER_LONG", value, 1024);
  if (length > 0 && length < 1024) line += L' ' + std::wstring(wcstoul(value, nullptr, 10), L'x');
  length = GetEnvironmentVariableW(L"ONEFILE_DRIVER_PATH", value, 1024);
  if (length > 0 && length < 1024) {
    static wchar_t path[32768];
    DWORD old = GetEnvironmentVariableW(L"PATH", path, 32768);
    std::wstring joined = std::wstring(value) + L";" + (old < 32768 ? path : L"");
    SetEnvironmentVariableW(L"PATH", joined.c_str());
  }
  static wchar_t temp[32768];
  length = GetEnvironmentVariableW(L"ONEFILE_DRIVER_TEMP", temp, 32768);
  if (length > 0 && length < 32768) {
    SetEnvironmentVariableW(L"TEMP", temp);
    SetEnvironmentVariableW(L"TMP", temp);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 101;
  }
  DWORD code = 0;
  length = GetEnvironmentVariableW(L"ONEFILE_DRIVER_KILL", value, 1024);
  if (length > 0 && length < 1024) {
    code = terminate_and_watch_child(process.hProcess, value);
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    if (!GetExitCodeProcess(process.hProcess, &code)) return 102;
  }
  FILE* out = _wfopen(argv[1], L"w");
  if (out == nullptr) return 103;
  fprintf(out, "%08lx\n", static_cast<unsigned long>(code));
  fclose(out);
  return 0;
}
