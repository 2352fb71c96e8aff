// Folders and path names: temporary and home folders, the own executable,
// full, short and final names, attributes, and making directories.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

std::string read_link(const std::string& path, bool* ok) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      *ok = false;
      return {};
    }
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      *ok = true;
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::string home_directory() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> scratch(16384);
  if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// Copies like GetModuleFileNameW: cut to capacity - 1 units when too long.
DWORD copy_cut(const std::u16string& text, char16_t* buffer, DWORD capacity) {
  if (capacity == 0) return 0;
  size_t length = text.size() < capacity ? text.size() : capacity - 1;
  text.copy(buffer, length);
  buffer[length] = 0;
  if (length < text.size()) {
    set_error_with_text(ERROR_INSUFFICIENT_BUFFER, nullptr);
    return capacity;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(length);
}

// The executable of a process, as /proc shows it.
std::string read_process_executable(pid_t pid, bool* ok) {
  return read_link("/proc/" + std::to_string(pid) + "/exe", ok);
}

}  // namespace

DWORD GetTempPathW(DWORD capacity, LPWSTR buffer) {
  const char* variable = getenv("TMPDIR");
  std::string folder = (variable != nullptr && variable[0] == '/') ? variable : "/tmp";
  if (folder.back() != '/') folder += '/';
  return copy_out(from_system_path(folder), buffer, capacity);
}

HRESULT SHGetFolderPathW(void*, int folder, HANDLE, DWORD, LPWSTR path) {
  std::string found;
  if (folder == CSIDL_PROFILE) {
    found = home_directory();
  } else if (folder == CSIDL_LOCAL_APPDATA) {
    const char* cache = getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
      found = cache;
    } else if (std::string home = home_directory(); !home.empty()) {
      found = home + "/.cache";
    }
  }
  if (found.empty()) return E_FAIL;
  std::u16string wide = from_system_path(found);
  if (wide.size() + 1 > static_cast<size_t>(MAX_PATH)) return E_FAIL;
  copy_out(wide, path, MAX_PATH);
  return S_OK;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity) {
  if (module != nullptr) {
    set_error_with_text(ERROR_MOD_NOT_FOUND, nullptr);
    return 0;
  }
  bool ok = false;
  std::string path = read_link("/proc/self/exe", &ok);
  if (!ok) {
    set_error_from_errno(errno);
    return 0;
  }
  return copy_cut(from_system_path(path), buffer, capacity);
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size) {
  Handle* handle = from_handle(process);
  if (handle == nullptr || handle->kind != HandleKind::process || module != nullptr) {
    set_error_with_text(ERROR_INVALID_HANDLE, nullptr);
    return 0;
  }
  bool ok = false;
  std::string path = read_process_executable(handle->pid, &ok);
  if (!ok) {
    set_error_from_errno(errno == ENOENT ? ESRCH : errno);
    return 0;
  }
  // The pid may have been reused while the link was read: the pidfd tells
  // whether the process it was opened for still stands behind it.
  if (!process_is_alive(handle)) {
    set_error_with_text(ERROR_INVALID_HANDLE, nullptr);
    return 0;
  }
  return copy_cut(from_system_path(path), buffer, size);
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD capacity, LPWSTR buffer, LPWSTR* file_part) {
  std::u16string text = path;
  if (text.empty()) {
    set_error_with_text(ERROR_INVALID_NAME, nullptr);
    return 0;
  }
  if (text[0] != u'\\' && text[0] != u'/') {
    std::vector<char> current(PATH_MAX);
    if (getcwd(current.data(), current.size()) == nullptr) {
      set_error_from_errno(errno);
      return 0;
    }
    text = from_system_path(current.data()) + u"\\" + text;
  }
  // Text only: separators collapse, "." goes, ".." takes the level before.
  std::vector<std::u16string> components;
  std::u16string component;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\\' || text[i] == u'/') {
      if (component == u"..") {
        if (!components.empty()) components.pop_back();
      } else if (!component.empty() && component != u".") {
        components.push_back(component);
      }
      component.clear();
    } else {
      component += text[i];
    }
  }
  std::u16string full;
  for (const std::u16string& part : components) full += u"\\" + part;
  bool ends_in_separator = text.back() == u'\\' || text.back() == u'/';
  if (full.empty() || ends_in_separator) full += u"\\";
  DWORD result = copy_out(full, buffer, capacity);
  if (file_part != nullptr && result < capacity) {
    size_t last = full.rfind(u'\\');
    *file_part = (last + 1 < full.size()) ? buffer + last + 1 : nullptr;
  }
  return result;
}

DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD capacity) {
  // No short names here: an existing path is its own short form. Callers ask
  // for the size first and then for the text; the second question about the
  // same path is answered without asking the file system again.
  static std::u16string last_existing;
  if (last_existing != path) {
    struct stat status;
    if (stat(to_system_path(path).c_str(), &status) != 0) {
      set_error_from_errno(errno, ERROR_PATH_NOT_FOUND);
      return 0;
    }
    last_existing = path;
  }
  return copy_out(path, buffer, capacity);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  struct stat status;
  if (lstat(to_system_path(path).c_str(), &status) != 0) {
    set_error_from_errno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  constexpr DWORD readonly_attribute = 0x1;
  constexpr DWORD reparse_point_attribute = 0x400;
  if (S_ISLNK(status.st_mode)) return reparse_point_attribute;
  DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= readonly_attribute;
  return attributes;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  // Owner-only: what is unpacked is the user's alone.
  if (mkdir(to_system_path(path).c_str(), 0700) != 0) {
    set_error_from_errno(errno, ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return 1;
}

}  // namespace posix
