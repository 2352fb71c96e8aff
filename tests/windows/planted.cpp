// A library planted beside a downloaded executable under a system library's
// name (shcore.dll, version.dll): loaded, it leaves a file in the folder that
// ONEFILE_PLANTED names, with its own name in it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t folder[1024];
  DWORD length = GetEnvironmentVariableW(L"ONEFILE_PLANTED", folder, 1000);
  if (length == 0 || length >= 1000) return TRUE;
  wchar_t own[MAX_PATH];
  DWORD own_length = GetModuleFileNameW(instance, own, MAX_PATH);
  const wchar_t* name = own;
  for (DWORD i = 0; i < own_length; ++i) {
    if (own[i] == L'\\') name = own + i + 1;
  }
  lstrcatW(folder, L"\\loaded-");
  lstrcatW(folder, name);
  HANDLE file = CreateFileW(folder, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
