/* The exec adapter for Windows: the application module that runs an
 * ordinary program the archive carries. It starts the program with the
 * command line the launcher was given, the program's own path in place of
 * argument 0, the same environment, current folder and standard handles,
 * waits for it (inside the launcher's job, so that it ends with the
 * launcher) and returns its exit code. Ctrl-C reaches the program through
 * the console as it reaches any console program; the adapter itself only
 * waits. The program's DLLs beside it are found first, as Windows searches
 * a program's own folder. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "../adapter_config.h"
#include "onefile/onefile.h"
#include "platform/command_line_tail.h"

static void write_error(const wchar_t* text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  char bytes[2048];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes - 1, NULL, NULL);
  DWORD written = 0;
  if (length > 1 && error != NULL && error != INVALID_HANDLE_VALUE) {
    WriteFile(error, bytes, (DWORD)(length - 1), &written, NULL);
  }
}

/* The adapter only waits: a console event is the program's to act on. */
static BOOL WINAPI ignore_console_event(DWORD event) {
  (void)event;
  return TRUE;
}

/* The config beside the adapter, closed by a 0 byte; NULL when unreadable. */
static char* read_config(const wchar_t* folder) {
  wchar_t path[32768];
  if (lstrlenW(folder) + 2 + lstrlenA(ONEFILE_EXEC_CONFIG_NAME) >= 32768) return NULL;
  lstrcpyW(path, folder);
  lstrcatW(path, L"\\" TEXT(ONEFILE_EXEC_CONFIG_NAME));
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  LARGE_INTEGER size;
  char* text = NULL;
  DWORD got = 0;
  if (GetFileSizeEx(file, &size) && size.QuadPart < 65536) {
    text = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size.QuadPart + 1);
    if (text != NULL && ReadFile(file, text, (DWORD)size.QuadPart, &got, NULL)) {
      text[got] = 0;
    } else if (text != NULL) {
      HeapFree(GetProcessHeap(), 0, text);
      text = NULL;
    }
  }
  CloseHandle(file);
  return text;
}

ONEFILE_EXPORT int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  (void)argc;
  (void)argv;
  static wchar_t folder[32768];
  static wchar_t program[32768];
  static wchar_t line[32768];
  lstrcpynW(folder, (const wchar_t*)module_path, 32768);
  wchar_t* slash = folder;
  for (wchar_t* unit = folder; *unit != 0; ++unit) {
    if (*unit == L'\\') slash = unit;
  }
  *slash = 0;
  char* text = read_config(folder);
  struct onefile_config_entry program_entry = {ONEFILE_EXEC_PROGRAM_KEY, NULL};
  if (text != NULL) onefile_parse_config(text, &program_entry, 1);
  if (program_entry.value == NULL) {
    write_error(
        L"onefile-exec: cannot read " TEXT(ONEFILE_EXEC_CONFIG_NAME) L" beside the adapter\n");
    return 127;
  }
  int folder_length = lstrlenW(folder);
  lstrcpyW(program, folder);
  program[folder_length] = L'\\';
  int converted = MultiByteToWideChar(CP_UTF8, 0, program_entry.value, -1,
                                      program + folder_length + 1, 32768 - folder_length - 1);
  if (converted == 0) return 127;
  for (wchar_t* unit = program + folder_length + 1; *unit != 0; ++unit) {
    if (*unit == L'/') *unit = L'\\';
  }
  const wchar_t* rest = command_line_tail(GetCommandLineW());
  if (lstrlenW(program) + lstrlenW(rest) + 4 >= 32768) return 127;
  lstrcpyW(line, L"\"");
  lstrcatW(line, program);
  lstrcatW(line, L"\"");
  if (*rest != 0) {
    lstrcatW(line, L" ");
    lstrcatW(line, rest);
  }

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  SetConsoleCtrlHandler(ignore_console_event, TRUE);
  if (!CreateProcessW(program, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    DWORD error = GetLastError();
    static wchar_t message[32768 + 64];
    wchar_t digits[16];
    int count = 0;
    DWORD rest_of_code = error;
    do {
      digits[count++] = (wchar_t)(L'0' + rest_of_code % 10);
      rest_of_code /= 10;
    } while (rest_of_code != 0);
    lstrcpyW(message, L"onefile-exec: cannot run '");
    lstrcatW(message, program + folder_length + 1);
    lstrcatW(message, L"' (error ");
    int length = lstrlenW(message);
    while (count > 0) message[length++] = digits[--count];
    message[length] = 0;
    lstrcatW(message, L")\n");
    write_error(message);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 127 : 126;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return (int32_t)code;
}
