// Files, folders and path names: forwarded to kernel32 and shell32.

#include <stdlib.h>

#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

// A self-relative security descriptor whose protected DACL holds one entry:
// full control for the owner (OWNER RIGHTS, S-1-3-4), inherited by everything
// made below. The owner is the user who runs the launcher; nobody else gets
// in, also in a temp folder shared between accounts. The fallback of
// user_descriptor().
alignas(4) const unsigned char owner_rights_descriptor[] = {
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

// The same with the entry for the user the process runs as, by the user's
// own SID from the process's token. Windows treats both alike; Wine maps
// only this one to the owner's rights on the file system (for OWNER RIGHTS
// it makes a folder of mode 000, which an ordinary user cannot write to).
// Without the token, OWNER RIGHTS.
struct UserDescriptor {
  alignas(4) unsigned char bytes[20 + 8 + 8 + 68];
  bool made;
};

}  // namespace

void* find_system_function(const wchar_t* library, const char* name) {
  // The system folder alone, for the library and for what it loads in turn:
  // a DLL beside the executable (a Downloads folder) never comes in.
  HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr ? reinterpret_cast<void*>(::GetProcAddress(module, name)) : nullptr;
}

void* find_advapi_function(const char* name) { return find_system_function(L"advapi32.dll", name); }

HRESULT get_folder_path(int folder, wchar_t* path) {
  using Function = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  auto function =
      reinterpret_cast<Function>(find_system_function(L"shell32.dll", "SHGetFolderPathW"));
  if (function == nullptr) return E_FAIL;
  return function(nullptr, folder, nullptr, 0, path);
}

const unsigned char* find_user_sid() {
  alignas(8) static unsigned char user[256];
  static bool known = false;
  if (known)
    return static_cast<const unsigned char*>(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  using OpenProcessTokenFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
  using GetTokenInformationFunction =
      BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD*);
  auto open_token =
      reinterpret_cast<OpenProcessTokenFunction>(find_advapi_function("OpenProcessToken"));
  auto token_information =
      reinterpret_cast<GetTokenInformationFunction>(find_advapi_function("GetTokenInformation"));
  HANDLE token = nullptr;
  DWORD needed = 0;
  known = open_token != nullptr && token_information != nullptr &&
          open_token(::GetCurrentProcess(), TOKEN_QUERY, &token) &&
          token_information(token, TokenUser, user, sizeof user, &needed);
  if (token != nullptr) ::CloseHandle(token);
  if (!known) return nullptr;
  const auto* sid =
      static_cast<const unsigned char*>(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  if (sid_length(sid) == 0) {
    known = false;
    return nullptr;
  }
  return sid;
}

namespace {

const void* user_descriptor() {
  static UserDescriptor descriptor{};
  if (descriptor.made) return descriptor.bytes;
  const unsigned char* sid = find_user_sid();
  size_t sid_length = sid != nullptr ? windows_backend::sid_length(sid) : 0;
  if (sid_length == 0) return owner_rights_descriptor;
  unsigned char* bytes = descriptor.bytes;
  for (size_t i = 0; i < 20; ++i) bytes[i] = owner_rights_descriptor[i];  // the same header
  size_t ace_length = 8 + sid_length;
  size_t acl_length = 8 + ace_length;
  const unsigned char acl[] = {2, 0, static_cast<unsigned char>(acl_length), 0, 1, 0, 0, 0};
  const unsigned char ace[] = {0,    3,   static_cast<unsigned char>(ace_length), 0, 0xFF, 0x01,
                               0x1F, 0x00};
  for (size_t i = 0; i < 8; ++i) bytes[20 + i] = acl[i];
  for (size_t i = 0; i < 8; ++i) bytes[28 + i] = ace[i];
  for (size_t i = 0; i < sid_length; ++i) bytes[36 + i] = sid[i];
  descriptor.made = true;
  return descriptor.bytes;
}

}  // namespace

SECURITY_ATTRIBUTES private_attributes() {
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), const_cast<void*>(user_descriptor()),
                             FALSE};
}

namespace {

// path_below's buffer.
wchar_t composed_path[2 * 4096 + 1];

}  // namespace

const wchar_t* path_below(os::Handle root, const char16_t* relative) {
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

os::Handle directory_handle_of(const char16_t* path) {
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

namespace {

// The tree removal's path, built up and cut back as the walk goes.
LongPath tree_path;

// Removes the entry at tree_path that is no directory to descend into: a
// file, or a link or junction, which goes as a link. Read-only goes first
// (not under Wine, where the attribute would be changed on a link's target,
// and where the removal by the entry's Unix name does not need it).
bool remove_leaf(DWORD attributes) {
  if (runs_on_wine_linux()) return remove_host_entry(tree_path.text, false);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(tree_path.text, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ::RemoveDirectoryW(tree_path.text) != 0;
  return ::DeleteFileW(tree_path.text) != 0;
}

bool remove_empty_folder() {
  if (runs_on_wine_linux()) return remove_host_entry(tree_path.text, true);
  DWORD own = ::GetFileAttributesW(tree_path.text);
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(tree_path.text, own & ~FILE_ATTRIBUTE_READONLY);
  }
  return ::RemoveDirectoryW(tree_path.text) != 0;
}

bool descends(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Without recursion, so that no depth can run the stack out: the walk goes
// down to the first folder that still has a folder in it, empties the
// deepest one of its files and links, removes it, and starts again from the
// top, until the top itself is gone. A step that fails ends the attempt (the
// clean-up tries again).
bool remove_directory_tree(const char16_t* path) {
  if (!tree_path.start(path)) return false;
  const size_t root_length = tree_path.length;
  DWORD attributes = ::GetFileAttributesW(tree_path.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!descends(attributes)) return remove_leaf(attributes);
  for (;;) {
    // Down: the first folder below the current one, as long as there is one.
    bool went_down = true;
    while (went_down) {
      went_down = false;
      size_t folder_length = tree_path.length;
      if (!tree_path.append(L"\\*")) return false;
      WIN32_FIND_DATAW found;
      HANDLE search = ::FindFirstFileW(tree_path.text, &found);
      tree_path.cut(folder_length);
      if (search == INVALID_HANDLE_VALUE) break;
      do {
        if (is_dot_entry(found.cFileName)) continue;
        size_t entry_length = tree_path.length;
        if (!tree_path.append(L"\\") || !tree_path.append(found.cFileName)) {
          ::FindClose(search);
          return false;
        }
        if (descends(found.dwFileAttributes)) {
          went_down = true;
          break;
        }
        bool removed = remove_leaf(found.dwFileAttributes);
        tree_path.cut(entry_length);
        if (!removed) {
          ::FindClose(search);
          return false;
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    // The current folder holds nothing any more.
    if (!remove_empty_folder()) return false;
    if (tree_path.length == root_length) return true;
    tree_path.cut(root_length);
  }
}

}  // namespace

os::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, void* security,
                       uint32_t disposition, uint32_t flags, os::Handle template_file) {
  return ::CreateFileW(to_wide(path), access, share, static_cast<SECURITY_ATTRIBUTES*>(security),
                       disposition, flags, template_file);
}

// Windows holds times as 100-nanosecond intervals since 1601-01-01 UTC:
// earlier ones it cannot hold.
bool set_file_times(os::Handle file, int64_t unix_ns) {
  int64_t ticks = os::windows_ticks_from_unix_ns(unix_ns);
  if (ticks < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto since_1601 = static_cast<uint64_t>(ticks);
  ::FILETIME time{static_cast<DWORD>(since_1601), static_cast<DWORD>(since_1601 >> 32)};
  return ::SetFileTime(file, nullptr, &time, &time);
}

bool WriteFile(os::Handle file, const void* data, uint32_t size, uint32_t* written,
               void* overlapped) {
  DWORD count = 0;
  BOOL result = ::WriteFile(file, data, size, &count, static_cast<OVERLAPPED*>(overlapped));
  if (written != nullptr) *written = count;
  return result;
}

bool close_handle(os::Handle handle) { return ::CloseHandle(handle); }

uint32_t GetFinalPathNameByHandleW(os::Handle file, char16_t* path, uint32_t capacity,
                                   uint32_t flags) {
  return ::GetFinalPathNameByHandleW(file, to_wide(path), capacity, flags);
}

uint32_t GetShortPathNameW(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  return ::GetShortPathNameW(to_wide(path), to_wide(buffer), capacity);
}

uint32_t GetFullPathNameW(const char16_t* path, uint32_t capacity, char16_t* buffer,
                          char16_t** file_part) {
  return ::GetFullPathNameW(to_wide(path), capacity, to_wide(buffer),
                            reinterpret_cast<LPWSTR*>(file_part));
}

// The extraction directory's handle is its path: the entries below it are
// made by their full paths, each folder private to the user, each file
// written anew.
os::Handle make_private_directory(const char16_t* path) {
  SECURITY_ATTRIBUTES attributes = private_attributes();
  if (!::CreateDirectoryW(to_wide(path), &attributes)) return INVALID_HANDLE_VALUE;
  hold_directory(path);
  return directory_handle_of(path);
}

os::DirectoryOutcome make_directory_below(os::Handle root, const char16_t* relative) {
  const wchar_t* path = path_below(root, relative);
  if (path == nullptr) return os::DirectoryOutcome::failed;
  SECURITY_ATTRIBUTES attributes = private_attributes();
  if (::CreateDirectoryW(path, &attributes)) return os::DirectoryOutcome::made;
  return ::GetLastError() == ERROR_ALREADY_EXISTS ? os::DirectoryOutcome::exists
                                                  : os::DirectoryOutcome::failed;
}

os::Handle create_file_below(os::Handle root, const char16_t* relative) {
  const wchar_t* path = path_below(root, relative);
  if (path == nullptr) return INVALID_HANDLE_VALUE;
  // Never over something there (a name twice, or twice but for case).
  return ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
}

// A listing: the system's search and the entry it found last, not yet given.
struct Listing {
  HANDLE search;
  WIN32_FIND_DATAW found;
  bool pending;
};

// The folder ends with its separator.
os::Handle open_listing(const char16_t* folder) {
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

bool next_listed_name(os::Handle handle, char16_t* name, uint32_t capacity) {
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

void close_listing(os::Handle handle) {
  auto* listing = static_cast<Listing*>(handle);
  ::FindClose(listing->search);
  free(listing);
}

// A directory of the user's own (a temp folder may be shared: another
// user's folder is never touched) whose maker has ended, or whose id names
// a process started after the directory was made, and that nobody holds
// any more (a child whose launcher was ended from outside may still run
// from it).
namespace {

bool is_abandoned_directory(const char16_t* path, uint32_t maker_id) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!::GetFileAttributesExW(to_wide(path), GetFileExInfoStandard, &attributes)) return FALSE;
  if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !is_guarded(to_wide(path), 0, Owners::user)) {
    return FALSE;
  }
  HANDLE maker = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, maker_id);
  if (maker == nullptr) {
    return ::GetLastError() == ERROR_INVALID_PARAMETER && directory_is_unused(to_wide(path));
  }
  FILETIME created, exited, kernel, user;
  DWORD code = 0;
  bool gone = ::GetExitCodeProcess(maker, &code) && code != STILL_ACTIVE;
  bool later = ::GetProcessTimes(maker, &created, &exited, &kernel, &user) &&
               ::CompareFileTime(&created, &attributes.ftCreationTime) > 0;
  ::CloseHandle(maker);
  return (gone || later) && directory_is_unused(to_wide(path));
}

}  // namespace

// A folder its maker still holds cannot be deleted; one whose maker is alive
// is not taken at all.
bool remove_if_abandoned(const char16_t* path, uint32_t maker_id) {
  if (!is_abandoned_directory(path, maker_id)) return FALSE;
  os::remove_tree(path);
  return TRUE;
}

uint32_t GetFileAttributesW(const char16_t* path) { return ::GetFileAttributesW(to_wide(path)); }

// The system's answer stops at MAX_PATH: a longer TMP or TEMP (the
// launcher's paths hold far more) is read in the system's own order and made
// absolute, with the separator at its end as the system gives it.
uint32_t get_temp_folder(uint32_t capacity, char16_t* buffer) {
  DWORD length = ::GetTempPathW(capacity, to_wide(buffer));
  if (length != 0 && length < capacity) return length;
  static wchar_t value[32768];
  static const wchar_t* const names[] = {L"TMP", L"TEMP", L"USERPROFILE"};
  for (const wchar_t* name : names) {
    DWORD found = ::GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
    if (found == 0 || found >= sizeof value / sizeof value[0]) continue;
    length = ::GetFullPathNameW(value, capacity, to_wide(buffer), nullptr);
    if (length == 0 || length + 1 >= capacity) return 0;
    if (buffer[length - 1] != u'\\') {
      buffer[length++] = u'\\';
      buffer[length] = 0;
    }
    return length;
  }
  return 0;
}

bool get_known_folder(os::KnownFolder folder, char16_t* path) {
  int which = folder == os::KnownFolder::home ? CSIDL_PROFILE : CSIDL_LOCAL_APPDATA;
  return get_folder_path(which, to_wide(path)) == S_OK;
}

os::Removal remove_tree(const char16_t* path) {
  return remove_directory_tree(path) ? os::Removal::removed : os::Removal::left;
}

}  // namespace windows_backend
