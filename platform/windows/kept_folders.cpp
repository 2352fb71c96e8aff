// A kept folder on Windows: made level by level with the user's private
// descriptor, taken only when the user owns it and no one else may write to
// it, and published by one MoveFileExW that never replaces, once every file
// of its private copy is on disk.

#include "platform/windows/windows_internal.h"

namespace windows_backend {
namespace {

bool is_directory(const wchar_t* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_level(wchar_t* path) {
  SECURITY_ATTRIBUTES attributes = private_attributes();
  if (::CreateDirectoryW(path, &attributes)) return true;
  DWORD error = ::GetLastError();
  // A level that exists (a drive's root, a folder others made) stays.
  if (error == ERROR_ALREADY_EXISTS || is_directory(path)) return true;
  ::SetLastError(error);
  return false;
}

bool same_sid(const unsigned char* one, const unsigned char* other) {
  size_t length = sid_length(one);
  if (length == 0 || length != sid_length(other)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (one[i] != other[i]) return false;
  }
  return true;
}

// Who may write to a kept folder besides its owner: the system and the
// administrators, who may anyway, and the owner by its generic names.
bool is_trusted(const unsigned char* sid, const unsigned char* user) {
  static const unsigned char system[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  static const unsigned char administrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 32, 2, 0, 0};
  static const unsigned char owner_rights[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};
  static const unsigned char creator_owner[] = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
  return same_sid(sid, user) || same_sid(sid, system) || same_sid(sid, administrators) ||
         same_sid(sid, owner_rights) || same_sid(sid, creator_owner);
}

constexpr DWORD write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                               FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE;

// No entry of the list lets anyone but the trusted write; a missing list
// lets everyone.
bool only_trusted_may_write(const ACL* list, const unsigned char* user) {
  if (list == nullptr) return false;
  const auto* entry = reinterpret_cast<const unsigned char*>(list) + sizeof(ACL);
  for (WORD i = 0; i < list->AceCount; ++i) {
    const auto* header = reinterpret_cast<const ACE_HEADER*>(entry);
    bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                  header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    bool applies = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    if (allows && applies) {
      DWORD mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask;
      const auto* sid = entry + 8;
      if ((mask & write_rights) != 0 && !is_trusted(sid, user)) return false;
    }
    entry += header->AceSize;
  }
  return true;
}

// Owned by the user, and no one else may write; true when the system keeps
// no security to read.
bool is_users_own(const wchar_t* path) {
  using GetNamedSecurityInfoFunction =
      DWORD(WINAPI*)(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                     PSECURITY_DESCRIPTOR*);
  auto get_security =
      reinterpret_cast<GetNamedSecurityInfoFunction>(find_advapi_function("GetNamedSecurityInfoW"));
  const unsigned char* user = find_user_sid();
  if (get_security == nullptr || user == nullptr) return true;
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error =
      get_security(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                   &owner, nullptr, &list, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    return false;
  }
  bool own = owner != nullptr && same_sid(static_cast<const unsigned char*>(owner), user) &&
             only_trusted_may_write(list, user);
  ::LocalFree(descriptor);
  if (!own) ::SetLastError(ERROR_ACCESS_DENIED);
  return own;
}

// The walk that makes a private copy durable: each file flushed, one path
// for the whole tree. The archive's names bound its depth.
LongPath walk_path;

bool flush_file() {
  HANDLE file = ::CreateFileW(walk_path.text, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  return flushed;
}

bool flush_tree() {
  size_t folder_length = walk_path.length;
  if (!walk_path.append(L"\\*")) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(walk_path.text, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool flushed = true;
  do {
    if (is_dot_entry(found.cFileName)) continue;
    walk_path.cut(folder_length);
    if (!walk_path.append(L"\\") || !walk_path.append(found.cFileName)) {
      flushed = false;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      flushed = flush_tree();
    } else {
      flushed = flush_file();
    }
  } while (flushed && ::FindNextFileW(search, &found));
  ::FindClose(search);
  return flushed;
}

}  // namespace

os::BOOL make_directory_levels(os::LPCWSTR path) {
  wchar_t levels[4096 + 1];
  size_t length = 0;
  for (; path[length] != 0; ++length) {
    if (length + 1 >= sizeof levels / sizeof levels[0]) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return FALSE;
    }
    levels[length] = static_cast<wchar_t>(path[length]);
  }
  levels[length] = 0;
  // The first level that can be made follows the root: "C:\" or the share
  // of "\\server\share\".
  size_t start = 0;
  if (length >= 2 && levels[0] == L'\\' && levels[1] == L'\\') {
    int separators = 0;
    for (start = 2; start < length && separators < 2; ++start) {
      if (levels[start] == L'\\') ++separators;
    }
  } else if (length >= 3 && levels[1] == L':') {
    start = 3;
  }
  for (size_t i = start; i < length; ++i) {
    if (levels[i] != L'\\') continue;
    levels[i] = 0;
    bool made = make_level(levels);
    levels[i] = L'\\';
    if (!made) return FALSE;
  }
  return make_level(levels) ? TRUE : FALSE;
}

os::PrivateDirectory check_private_directory(os::LPCWSTR path) {
  DWORD attributes = ::GetFileAttributesW(to_wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? os::PrivateDirectory::missing
               : os::PrivateDirectory::refused;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return os::PrivateDirectory::refused;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return os::PrivateDirectory::refused;
  }
  return is_users_own(to_wide(path)) ? os::PrivateDirectory::usable : os::PrivateDirectory::refused;
}

os::BOOL publish_directory(os::LPCWSTR from, os::LPCWSTR to) {
  if (!walk_path.start(from) || !flush_tree()) return FALSE;
  return ::MoveFileExW(to_wide(from), to_wide(to), MOVEFILE_WRITE_THROUGH);
}

// A folder in use stays through the handles its processes hold (not yet
// tied to their lifetime here): the parent's clean-up removes it once the
// child has ended, and another start's sweep goes by its maker.
void hold_directory(os::LPCWSTR) {}
os::BOOL claim_directory(os::LPCWSTR) { return TRUE; }

// The access rule of a kept folder's levels is check_private_directory's;
// the levels above are not examined here yet.
os::BOOL find_untrusted_level(os::LPCWSTR, os::LPWSTR, os::DWORD) { return FALSE; }

}  // namespace windows_backend
