// Files, folders and path names: forwarded to kernel32 and shell32.

#include <stdlib.h>

#include "platform/windows/windows_internal.h"

namespace windows_backend {
namespace {

// A self-relative security descriptor whose protected DACL holds one entry:
// full control for the owner (OWNER RIGHTS, S-1-3-4), inherited by everything
// made below. The owner is the user who runs the launcher; nobody else gets
// in, also in a temp folder shared between accounts.
alignas(4) const unsigned char private_descriptor[] = {
    1,    0,    0x04, 0x90,  // revision; control: self-relative, DACL present, protected
    0,    0,    0,    0,    0, 0, 0, 0,
    0,    0,    0,    0,                 // no owner, group or SACL: the system sets owner and group
    20,   0,    0,    0,                 // the DACL follows the header
    2,    0,    28,   0,    1, 0, 0, 0,  // ACL: revision 2, 28 bytes, one entry
    0,    3,    20,   0,                 // allowed; object and container inherit; 20 bytes
    0xFF, 0x01, 0x1F, 0x00,              // FILE_ALL_ACCESS
    1,    1,    0,    0,    0, 0, 0, 3,
    4,    0,    0,    0,  // S-1-3-4
};

// The root's path, "\\" and the relative path, in a buffer of this file; null
// with the last error set when it does not fit.
wchar_t composed_path[2 * 4096 + 1];

const wchar_t* path_below(os::HANDLE root, os::LPCWSTR relative) {
  const auto* directory = static_cast<const char16_t*>(root);
  size_t length = 0;
  constexpr size_t capacity = sizeof composed_path / sizeof composed_path[0];
  for (const char16_t* unit = directory; *unit != 0 && length + 1 < capacity; ++unit) {
    composed_path[length++] = *unit;
  }
  if (length + 1 < capacity) composed_path[length++] = L'\\';
  for (const char16_t* unit = relative; *unit != 0 && length + 1 < capacity; ++unit) {
    composed_path[length++] = *unit;
  }
  composed_path[length] = 0;
  if (length + 1 >= capacity) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return composed_path;
}

}  // namespace

os::HANDLE CreateFileW(os::LPCWSTR path, os::DWORD access, os::DWORD share, void* security,
                       os::DWORD disposition, os::DWORD flags, os::HANDLE template_file) {
  return ::CreateFileW(to_wide(path), access, share, static_cast<SECURITY_ATTRIBUTES*>(security),
                       disposition, flags, template_file);
}

os::BOOL WriteFile(os::HANDLE file, const void* data, os::DWORD size, os::DWORD* written,
                   void* overlapped) {
  DWORD count = 0;
  BOOL result = ::WriteFile(file, data, size, &count, static_cast<OVERLAPPED*>(overlapped));
  if (written != nullptr) *written = count;
  return result;
}

os::BOOL CloseHandle(os::HANDLE handle) { return ::CloseHandle(handle); }

os::DWORD GetFinalPathNameByHandleW(os::HANDLE file, os::LPWSTR path, os::DWORD capacity,
                                    os::DWORD flags) {
  return ::GetFinalPathNameByHandleW(file, to_wide(path), capacity, flags);
}

os::DWORD GetShortPathNameW(os::LPCWSTR path, os::LPWSTR buffer, os::DWORD capacity) {
  return ::GetShortPathNameW(to_wide(path), to_wide(buffer), capacity);
}

os::DWORD GetFullPathNameW(os::LPCWSTR path, os::DWORD capacity, os::LPWSTR buffer,
                           os::LPWSTR* file_part) {
  return ::GetFullPathNameW(to_wide(path), capacity, to_wide(buffer),
                            reinterpret_cast<LPWSTR*>(file_part));
}

// The extraction directory's handle is its path: the entries below it are
// made by their full paths, each folder private to the user, each file
// written anew.
os::HANDLE make_private_directory(os::LPCWSTR path) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, const_cast<unsigned char*>(private_descriptor),
                                 FALSE};
  if (!::CreateDirectoryW(to_wide(path), &attributes)) return INVALID_HANDLE_VALUE;
  size_t length = 0;
  while (path[length] != 0) ++length;
  auto* root = static_cast<char16_t*>(malloc((length + 1) * sizeof(char16_t)));
  if (root == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  for (size_t i = 0; i <= length; ++i) root[i] = path[i];
  return root;
}

os::DirectoryOutcome make_directory_below(os::HANDLE root, os::LPCWSTR relative) {
  const wchar_t* path = path_below(root, relative);
  if (path == nullptr) return os::DirectoryOutcome::failed;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, const_cast<unsigned char*>(private_descriptor),
                                 FALSE};
  if (::CreateDirectoryW(path, &attributes)) return os::DirectoryOutcome::made;
  return ::GetLastError() == ERROR_ALREADY_EXISTS ? os::DirectoryOutcome::exists
                                                  : os::DirectoryOutcome::failed;
}

os::HANDLE create_file_below(os::HANDLE root, os::LPCWSTR relative) {
  const wchar_t* path = path_below(root, relative);
  if (path == nullptr) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// A listing: the system's search and the entry it found last, not yet given.
struct Listing {
  HANDLE search;
  WIN32_FIND_DATAW found;
  bool pending;
};

// The folder ends with its separator.
os::HANDLE open_listing(os::LPCWSTR folder) {
  wchar_t pattern[4096 + 2];
  size_t length = 0;
  for (; folder[length] != 0; ++length) {
    if (length + 2 >= sizeof pattern / sizeof pattern[0]) return nullptr;
    pattern[length] = folder[length];
  }
  pattern[length++] = L'*';
  pattern[length] = 0;
  auto* listing = static_cast<Listing*>(malloc(sizeof(Listing)));
  if (listing == nullptr) return nullptr;
  listing->search = ::FindFirstFileW(pattern, &listing->found);
  if (listing->search == INVALID_HANDLE_VALUE) {
    free(listing);
    return nullptr;
  }
  listing->pending = true;
  return listing;
}

os::BOOL next_listed_name(os::HANDLE handle, os::LPWSTR name, os::DWORD capacity) {
  auto* listing = static_cast<Listing*>(handle);
  for (;;) {
    if (!listing->pending && !::FindNextFileW(listing->search, &listing->found)) return FALSE;
    listing->pending = false;
    const wchar_t* found = listing->found.cFileName;
    size_t length = 0;
    while (found[length] != 0) ++length;
    if (length + 1 > capacity) continue;
    for (size_t i = 0; i <= length; ++i) name[i] = static_cast<char16_t>(found[i]);
    return TRUE;
  }
}

void close_listing(os::HANDLE handle) {
  auto* listing = static_cast<Listing*>(handle);
  ::FindClose(listing->search);
  free(listing);
}

// The temp folder is the user's own on Windows: a directory whose maker has
// ended, or whose id names a process started after the directory was made.
os::BOOL is_abandoned_directory(os::LPCWSTR path, os::DWORD maker_id) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!::GetFileAttributesExW(to_wide(path), GetFileExInfoStandard, &attributes)) return FALSE;
  if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return FALSE;
  }
  HANDLE maker = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, maker_id);
  if (maker == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  FILETIME created, exited, kernel, user;
  DWORD code = 0;
  bool gone = ::GetExitCodeProcess(maker, &code) && code != STILL_ACTIVE;
  bool later = ::GetProcessTimes(maker, &created, &exited, &kernel, &user) &&
               ::CompareFileTime(&created, &attributes.ftCreationTime) > 0;
  ::CloseHandle(maker);
  return gone || later;
}

os::DWORD GetFileAttributesW(os::LPCWSTR path) { return ::GetFileAttributesW(to_wide(path)); }

os::DWORD GetTempPathW(os::DWORD capacity, os::LPWSTR buffer) {
  return ::GetTempPathW(capacity, to_wide(buffer));
}

os::HRESULT SHGetFolderPathW(void* owner, int folder, os::HANDLE token, os::DWORD flags,
                             os::LPWSTR path) {
  return ::SHGetFolderPathW(static_cast<HWND>(owner), folder, token, flags, to_wide(path));
}

int SHFileOperationW(os::SHFILEOPSTRUCTW* operation) {
  ::SHFILEOPSTRUCTW system_operation{};
  system_operation.hwnd = static_cast<HWND>(operation->hwnd);
  system_operation.wFunc = operation->wFunc;
  system_operation.pFrom = to_wide(operation->pFrom);
  system_operation.pTo = to_wide(operation->pTo);
  system_operation.fFlags = operation->fFlags;
  system_operation.hNameMappings = operation->hNameMappings;
  system_operation.lpszProgressTitle = to_wide(operation->lpszProgressTitle);
  int result = ::SHFileOperationW(&system_operation);
  operation->fAnyOperationsAborted = system_operation.fAnyOperationsAborted;
  return result;
}

}  // namespace windows_backend
