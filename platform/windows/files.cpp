// Files, folders and path names: forwarded to kernel32 and shell32.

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

os::BOOL CreateDirectoryW(os::LPCWSTR path, void*) {
  // Every folder the launcher makes is private to the user, as on POSIX.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, const_cast<unsigned char*>(private_descriptor),
                                 FALSE};
  return ::CreateDirectoryW(to_wide(path), &attributes);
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
