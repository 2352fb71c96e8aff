// Whether a run's folder is in use, told by the handles the system keeps
// open, never by process ids or clocks: every launcher process that runs
// from a folder holds a handle on it that shares no deletion, which the
// processes it starts inherit; a folder is removed only by whoever can then
// open it for deletion. So another start's sweep leaves a live run's folder,
// and the folder goes once the last of them ends.

#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

constexpr int most_holds = 4;
HANDLE held[most_holds];
int held_count;

// The folder itself, never a link's target.
constexpr DWORD folder_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

}  // namespace

void hold_directory(const char16_t* path) {
  if (held_count >= most_holds) return;
  // Listing rights make the handle count where sharing is checked; the
  // processes started from here inherit it.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE folder =
      ::CreateFileW(to_wide(path), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, folder_flags, nullptr);
  if (folder != INVALID_HANDLE_VALUE) held[held_count++] = folder;
}

void let_go_of_directories() {
  for (int i = 0; i < held_count; ++i) ::CloseHandle(held[i]);
  held_count = 0;
}

bool directory_is_unused(const wchar_t* path) {
  HANDLE folder =
      ::CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, folder_flags, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(folder);
  return true;
}

bool claim_directory(const char16_t* path) {
  let_go_of_directories();
  if (directory_is_unused(to_wide(path))) return TRUE;
  DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TRUE : FALSE;
}

}  // namespace windows_backend
