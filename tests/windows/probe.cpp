// The test application module for Windows. argv[1] chooses what it does; it
// reports on standard output, one "key=value" line per fact.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "onefile/onefile.h"

extern "C" __declspec(dllimport) const char* probe_dependency_identity();

namespace {

void write_line(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::string hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

std::string environment(const wchar_t* name) {
  wchar_t value[32768];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length == 0 ? "(unset)" : utf8(value);
}

void write_ready_file(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::string pid = std::to_string(GetCurrentProcessId());
  DWORD written = 0;
  WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" int32_t run_code(int32_t argc, char16_t** argv16, const char16_t* module_path16) {
  // On Windows the launcher's UTF-16 is the system's wide text.
  auto** argv = reinterpret_cast<wchar_t**>(argv16);
  auto* module_path = reinterpret_cast<const wchar_t*>(module_path16);
  std::wstring command = argc > 1 ? argv[1] : L"";
  write_line("module=" + utf8(module_path));
  for (int i = 0; i < argc; ++i) write_line("arg=" + hex(utf8(argv[i])));
  write_line("VARNEK_ONEFILE_DIRECTORY=" + environment(L"VARNEK_ONEFILE_DIRECTORY"));
  write_line("VARNEK_ORIGINAL_ARGV0=" + environment(L"VARNEK_ORIGINAL_ARGV0"));
  write_line(std::string("dependency=") + probe_dependency_identity());
  if (command == L"leave-tree" && argc > 2) {
    // A read-only file, a read-only folder holding one, and a link to a
    // folder outside, which the clean-up must remove as a link.
    std::wstring folder = module_path;
    folder = folder.substr(0, folder.rfind(L'\\'));
    std::wstring locked = folder + L"\\locked";
    CreateDirectoryW(locked.c_str(), nullptr);
    for (const std::wstring& file : {folder + L"\\read-only.txt", locked + L"\\inner.txt"}) {
      HANDLE handle =
          CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      CloseHandle(handle);
      SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
    bool linked = CreateSymbolicLinkW((folder + L"\\link-out").c_str(), argv[2],
                                      SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) != 0;
    write_line(std::string("link=") + (linked ? "made" : "refused"));
    // leave-tree FOLDER FILE: a link to a file outside as well.
    if (argc > 3) {
      bool file_linked =
          CreateSymbolicLinkW((folder + L"\\file-link.txt").c_str(), argv[3], 0x2) != 0;
      write_line(std::string("file-link=") + (file_linked ? "made" : "refused"));
    }
    return 0;
  }
  if (command == L"relaunch" && argc > 2) {
    // relaunch READY: starts this executable again outside the launcher's
    // job, as an updater would, and returns at once; the new instance
    // writes READY a while after this run has ended.
    std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" later " + argv[2];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    bool started =
        CreateProcessW(argv[0], line.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB,
                       nullptr, nullptr, &startup, &process) != 0;
    write_line(std::string("relaunched=") +
               (started ? "yes" : "error " + std::to_string(GetLastError())));
    if (started) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    return 0;
  }
  if (command == L"later" && argc > 2) {
    Sleep(1500);
    write_ready_file(argv[2]);
    return 0;
  }
  if (command == L"load-plug") {
    // A library loaded at run time by bare name, as plug-in hosts do.
    HMODULE plug = LoadLibraryW(L"plug.dll");
    auto identity = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(
        plug != nullptr ? GetProcAddress(plug, "probe_dependency_identity") : nullptr));
    write_line(std::string("plug=") +
               (identity != nullptr ? identity() : "error " + std::to_string(GetLastError())));
    return 0;
  }
  if (command == L"hold" && argc > 4) {
    // hold FOLDER READY MILLISECONDS: keeps a folder in use as a launcher
    // does, by a handle that shares no deletion.
    HANDLE folder = CreateFileW(argv[2], FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    write_line(std::string("held=") + (folder != INVALID_HANDLE_VALUE ? "yes" : "no"));
    write_ready_file(argv[3]);
    Sleep(wcstoul(argv[4], nullptr, 10));
    CloseHandle(folder);
    return 0;
  }
  if (command == L"exit" && argc > 2) return static_cast<int>(wcstoul(argv[2], nullptr, 0));
  if ((command == L"wait" || command == L"ignore-ctrl-c") && argc > 2) {
    // wait READY [MILLISECONDS [CODE]]
    if (command == L"ignore-ctrl-c") SetConsoleCtrlHandler(nullptr, TRUE);
    write_ready_file(argv[2]);
    Sleep(argc > 3 ? wcstoul(argv[3], nullptr, 10) : 60000);
    return argc > 4 ? static_cast<int>(wcstoul(argv[4], nullptr, 10)) : 0;
  }
  return 0;
}
