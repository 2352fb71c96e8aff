// Folders and path names: temporary and home folders, the executable of a
// process, full and short names, attributes.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unicode.h"
#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

// A copy of text from malloc, or nullptr.
char* copy_text(const char* text) {
  char* copy = strdup(text);
  if (copy == nullptr) set_error_from_errno(ENOMEM);
  return copy;
}

// The user's home folder from HOME or the user database, or nullptr.
char* home_directory() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return copy_text(home);
  struct passwd entry;
  struct passwd* found = nullptr;
  char scratch[16384];
  if (getpwuid_r(getuid(), &entry, scratch, sizeof scratch, &found) == 0 && found &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return copy_text(found->pw_dir);
  }
  return nullptr;
}

// "folder" + "/" + "name", from malloc, or nullptr.
char* join(const char* folder, const char* name) {
  size_t folder_length = strlen(folder);
  size_t name_length = strlen(name);
  auto* joined = static_cast<char*>(malloc(folder_length + name_length + 2));
  if (joined == nullptr) return nullptr;
  memcpy(joined, folder, folder_length);
  joined[folder_length] = '/';
  memcpy(joined + folder_length + 1, name, name_length + 1);
  return joined;
}

// The path with the current folder in front when it is relative: from
// malloc, or nullptr with the last error set.
char16_t* make_absolute(const char16_t* path) {
  size_t length = wide_length(path);
  char current[PATH_MAX];
  bool relative = path[0] != u'/';
  if (relative && getcwd(current, sizeof current) == nullptr) {
    set_error_from_errno(errno);
    return nullptr;
  }
  size_t prefix = relative ? convert_utf8_to_utf16(current, nullptr, 0) + 1 : 0;
  auto* text = static_cast<char16_t*>(malloc((prefix + length + 1) * sizeof(char16_t)));
  if (text == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  if (relative) {
    convert_utf8_to_utf16(current, text, prefix);
    text[prefix - 1] = u'/';
  }
  memcpy(text + prefix, path, (length + 1) * sizeof(char16_t));
  return text;
}

}  // namespace

uint32_t get_temp_folder(uint32_t capacity, char16_t* buffer) {
  const char* variable = getenv("TMPDIR");
  const char* folder = (variable != nullptr && variable[0] == '/') ? variable : "/tmp";
  size_t length = strlen(folder);
  if (length >= PATH_MAX) {  // no system call would take it
    set_error_from_errno(ENAMETOOLONG);
    return 0;
  }
  OwnedText with_slash(folder[length - 1] == '/' ? copy_text(folder) : join(folder, ""));
  if (with_slash.data == nullptr) {
    set_error_from_errno(ENOMEM);
    return 0;
  }
  return copy_out_utf8(with_slash.data, buffer, capacity);
}

bool get_known_folder(KnownFolder folder, char16_t* path) {
  OwnedText found(nullptr);
  if (folder == KnownFolder::home) {
    found.data = home_directory();
  } else {
    const char* cache = getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
      found.data = copy_text(cache);
    } else if (OwnedText home(home_directory()); home.data != nullptr) {
      found.data = join(home.data, ".cache");
    }
  }
  return found.data != nullptr && copy_out_utf8(found.data, path, known_folder_capacity) <
                                      static_cast<uint32_t>(known_folder_capacity);
}

uint32_t K32GetModuleFileNameExW(Handle process, Module module, char16_t* buffer, uint32_t size) {
  Object* handle = from_handle(process);
  if (handle == nullptr || handle->kind != HandleKind::process || module != nullptr) {
    set_error_from_errno(EBADF);
    return 0;
  }
  // The executable of a process, as /proc shows it.
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(handle->pid));
  OwnedText path(read_link(link));
  bool unreadable = path.data == nullptr && (errno == EACCES || !proc_is_mounted());
  if (unreadable && handle->pid == getppid() && own_executable_path() != nullptr) {
    // Nothing tells another process's file without /proc, nor the file of a
    // process that gained a group, a user or capabilities at its start (a
    // setgid copy of the launcher: its link is closed to its own user). The
    // parent that started this process is taken to run this file: a
    // launcher starts its child through the very file, and only a parent's
    // child takes that role, never a launcher the application starts.
    path.data = copy_text(own_executable_path());
  }
  if (path.data == nullptr) {
    set_error_from_errno(errno == ENOENT ? ESRCH : errno);
    return 0;
  }
  // A process that the dynamic loader runs shows the loader here: when it
  // runs the launcher's own file, that is its executable.
  const char* executable = path.data;
  if (strcmp(executable, own_executable_path() != nullptr ? own_executable_path() : "") != 0 &&
      maps_own_executable(handle->pid)) {
    executable = own_executable_path();
  }
  // The pid may have been reused while the link was read: the pidfd tells
  // whether the process it was opened for still stands behind it.
  if (!process_is_alive(handle)) {
    set_error_from_errno(EBADF);
    return 0;
  }
  return copy_cut_utf8(executable, buffer, size);
}

uint32_t GetFullPathNameW(const char16_t* path, uint32_t capacity, char16_t* buffer,
                          char16_t** file_part) {
  if (path[0] == 0) {
    set_error_from_errno(ENOENT);
    return 0;
  }
  Owned<char16_t> absolute(make_absolute(path));
  if (absolute.data == nullptr) return 0;
  // Text only: repeated separators and "." levels go. ".." stays: whether it
  // leads back to the level written before it is the file system's answer
  // (that level may be a link). The result is never longer than the text.
  size_t length = wide_length(absolute.data);
  Owned<char16_t> full(static_cast<char16_t*>(malloc((length + 2) * sizeof(char16_t))));
  if (full.data == nullptr) {
    set_error_from_errno(ENOMEM);
    return 0;
  }
  size_t used = 0;
  for (size_t start = 0; start < length;) {
    size_t end = start;
    while (end < length && absolute.data[end] != u'/') ++end;
    size_t size = end - start;
    const char16_t* component = absolute.data + start;
    if (size > 0 && !(size == 1 && component[0] == u'.')) {
      full.data[used++] = u'/';
      memcpy(full.data + used, component, size * sizeof(char16_t));
      used += size;
    }
    start = end + 1;
  }
  if (used == 0 || absolute.data[length - 1] == u'/') full.data[used++] = u'/';
  full.data[used] = 0;
  uint32_t result = copy_out(full.data, buffer, capacity);
  if (file_part != nullptr && result < capacity) {
    size_t last = used;
    while (full.data[last - 1] != u'/') --last;
    *file_part = last < used ? buffer + last : nullptr;
  }
  return result;
}

uint32_t GetShortPathNameW(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  // No short names here: an existing path is its own short form. Callers ask
  // for the size first and then for the text; the second question about the
  // same path is answered without asking the file system again.
  static char16_t last_existing[4096];
  constexpr size_t cache_capacity = sizeof last_existing / sizeof last_existing[0];
  size_t length = wide_length(path);
  bool known = length > 0 && length < cache_capacity &&
               memcmp(last_existing, path, (length + 1) * sizeof(char16_t)) == 0;
  if (!known) {
    OwnedText system_path(to_utf8(path));
    if (system_path.data == nullptr) return 0;
    struct stat status;
    if (sys::stat(system_path.data, &status) != 0) {
      set_error_from_errno(errno);
      return 0;
    }
    if (length < cache_capacity) memcpy(last_existing, path, (length + 1) * sizeof(char16_t));
  }
  return copy_out(path, buffer, capacity);
}

uint32_t GetFileAttributesW(const char16_t* path) {
  OwnedText system_path(to_utf8(path));
  if (system_path.data == nullptr) return INVALID_FILE_ATTRIBUTES;
  struct stat status;
  if (sys::lstat(system_path.data, &status) != 0) {
    set_error_from_errno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  constexpr uint32_t readonly_attribute = 0x1;
  if (S_ISLNK(status.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
  uint32_t attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= readonly_attribute;
  return attributes;
}

}  // namespace posix
