// A kept folder on Windows: made level by level with the user's private
// descriptor, taken only when the user owns it and no one else may write to
// it, and published by one MoveFileExW that never replaces, once every file
// of its private copy is on disk.

#include <stdlib.h>

#include "windows/windows_internal.h"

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

// Rights by which another could change a kept folder or what it holds.
constexpr DWORD write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                               FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE;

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

// Copies the path into the buffer with room units to spare after it and
// its terminator; false with the last error set when it does not fit.
bool copy_path(const char16_t* path, wchar_t* buffer, size_t capacity, size_t room,
               size_t* length) {
  for (*length = 0; path[*length] != 0; ++*length) {
    if (*length + 1 + room >= capacity) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    buffer[*length] = static_cast<wchar_t>(path[*length]);
  }
  buffer[*length] = 0;
  return true;
}

}  // namespace

bool make_directory_levels(const char16_t* path) {
  wchar_t levels[4096 + 1];
  size_t length = 0;
  if (!copy_path(path, levels, sizeof levels / sizeof levels[0], 0, &length)) return FALSE;
  // The first level that can be made follows the root: "C:\" or the share
  // of "\\server\share\".
  size_t start = root_length(levels);
  for (size_t i = start; i < length; ++i) {
    if (levels[i] != L'\\') continue;
    levels[i] = 0;
    bool made = make_level(levels);
    levels[i] = L'\\';
    if (!made) return FALSE;
  }
  return make_level(levels) ? TRUE : FALSE;
}

os::PrivateDirectory check_private_directory(const char16_t* path) {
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
  return is_guarded(to_wide(path), write_rights, Owners::user) ? os::PrivateDirectory::usable
                                                               : os::PrivateDirectory::refused;
}

bool publish_directory(const char16_t* from, const char16_t* to) {
  // Published or not, the copy is done with: renamed, or removed by its maker.
  let_go_of_directories();
  if (!walk_path.start(from) || !flush_tree()) return FALSE;
  return ::MoveFileExW(to_wide(from), to_wide(to), MOVEFILE_WRITE_THROUGH);
}

// Two renames through a name beside the copy, which is this process's own:
// Windows exchanges no folders at once.
bool exchange_directories(const char16_t* from, const char16_t* to) {
  let_go_of_directories();
  static wchar_t aside[4096 + 8];
  size_t length = 0;
  if (!copy_path(from, aside, sizeof aside / sizeof aside[0], 4, &length)) return FALSE;
  for (const wchar_t* end = L".old"; *end != 0; ++end) aside[length++] = *end;
  aside[length] = 0;
  return ::MoveFileExW(to_wide(to), aside, MOVEFILE_WRITE_THROUGH) &&
         ::MoveFileExW(to_wide(from), to_wide(to), MOVEFILE_WRITE_THROUGH) &&
         ::MoveFileExW(aside, to_wide(from), MOVEFILE_WRITE_THROUGH);
}

// A directory's handle is its path, as make_private_directory's.
os::Handle open_directory(const char16_t* path) {
  DWORD attributes = ::GetFileAttributesW(to_wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return INVALID_HANDLE_VALUE;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return directory_handle_of(path);
}

void close_directory(os::Handle directory) { free(directory); }

bool is_file_of_size_below(os::Handle directory, const char16_t* relative, uint64_t size) {
  const wchar_t* path = path_below(directory, relative);
  if (path == nullptr) return FALSE;
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &found)) return FALSE;
  bool file =
      (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  uint64_t found_size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  return file && found_size == size;
}

}  // namespace windows_backend
