// Shared by the Windows backend's files. os.h comes first: its constants
// carry the names that <windows.h> defines as macros, so after this point the
// backend uses the system's own constants and types only.
#pragma once

#include "platform/os.h"
#include "platform/windows_time.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which they build on.
#include <aclapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

namespace windows_backend {

inline wchar_t* to_wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const wchar_t* to_wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// A SID's length: revision, count of sub-authorities, 6 bytes of authority,
// then 4 bytes a sub-authority (at most 15); 0 for no valid SID.
inline size_t sid_length(const unsigned char* sid) {
  return sid[0] == 1 && sid[1] <= 15 ? 8 + 4 * size_t{sid[1]} : 0;
}

// A path in the long form ("\\?\C:\..." or "\\?\UNC\server\share\..."), which
// takes paths of any length, built up and cut back in a buffer of its own.
struct LongPath {
  wchar_t text[32768];
  size_t length;

  // The long form of an absolute path; false when it does not fit.
  bool start(const char16_t* path);
  // False when it does not fit.
  bool append(const wchar_t* more);
  void cut(size_t to) {
    length = to;
    text[to] = 0;
  }
};

// The length of an absolute path's root, its separator included: "C:\",
// "\\server\share\", or either in the long form; 0 for no such root.
size_t root_length(const wchar_t* path);

// Wine on a Linux host, where a Unix link to a file shows as that file and
// every handle to it reaches the target.
bool runs_on_wine_linux();
// There: removes the entry at path itself (a file, a link of any kind, or
// with directory an empty folder), never what a link points to.
bool remove_host_entry(const wchar_t* path, bool directory);

// "." or "..", which every listing holds.
bool is_dot_entry(const wchar_t* name);

// A function of a system library (advapi32, shell32), loaded at run time
// from the system folder alone, so that the executable imports kernel32
// only and nothing beside it loads before its code runs; null when it is
// not there.
void* find_system_function(const wchar_t* library, const char* name);
void* find_advapi_function(const char* name);
// CommandLineToArgvW of shell32, loaded so: the arguments (freed with
// LocalFree), null when the line cannot be split.
wchar_t** split_command_line(const wchar_t* line, int* count);
// SHGetFolderPathW of shell32, loaded so: a known folder of the user
// (CSIDL_PROFILE, CSIDL_LOCAL_APPDATA) into MAX_PATH units.
HRESULT get_folder_path(int folder, wchar_t* path);

// The SID of the user the process runs as, from its token; null when it cannot be read.
const unsigned char* find_user_sid();

// Who may own a folder that is_guarded accepts.
enum class Owners { user, user_or_system };

// The folder at path is owned as owners says, and its security grants none
// of rights to anyone but the user, the system (SYSTEM, the administrators,
// the installer) and the owner; true when the system keeps no security to
// read, false with the last error set otherwise.
bool is_guarded(const wchar_t* path, DWORD rights, Owners owners);

// A directory's handle on Windows is a copy of its path (freed with free);
// path_below composes the root's path, "\\" and the relative path in a
// buffer of files.cpp, null with the last error set when it does not fit.
os::Handle directory_handle_of(const char16_t* path);
const wchar_t* path_below(os::Handle root, const char16_t* relative);

// Keeps the folder in use for this process and those it starts (the
// system call of that name).
void hold_directory(const char16_t* path);
// Closes this process's holds on folders (directory_holds.cpp), which would
// keep it from renaming or removing them itself.
void let_go_of_directories();
// Nobody holds the folder: it can be opened for deletion.
bool directory_is_unused(const wchar_t* path);

// A new folder's attributes: private to that user (full control for the
// user alone, inherited by everything made below).
SECURITY_ATTRIBUTES private_attributes();

// After a module failed to load with the given code (ERROR_MOD_NOT_FOUND):
// finds the first library its imports (or theirs) name that none of the
// places its load searches holds. missing_library_for yields that name for
// the same code, null otherwise.
void find_missing_library(const wchar_t* module_path, DWORD code);
const char* missing_library_for(DWORD code);
// The directory added to the process's search, which find_missing_library
// searches too.
void remember_added_directory(const wchar_t* path);

}  // namespace windows_backend
