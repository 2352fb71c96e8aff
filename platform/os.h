// The system operations the launcher core uses, under their Windows names.
//
// Only what the core relies on is declared here, with the types reduced to
// fixed-width equivalents. Each operation goes through one table of function
// pointers (`os::system_calls`): a backend (windows or posix)
// fills it with the real operations, and a test may replace a single entry to
// inject a failure or count calls without the core knowing.
//
// Paths are UTF-16 in the system's own form: "\" between levels on Windows,
// "/" on Linux, where each byte of a name that is not UTF-8 travels as the
// lone surrogate U+DC00 + byte (platform/unicode.h), so that every byte
// string survives the trip. Where the meaning differs between the systems the
// operations say it in neutral terms and each backend answers in its own:
// starting a process takes an argument vector (only the Windows backend
// quotes a command line), and the entries of the extraction directory are
// made beneath the handle that making the directory gave.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using HRESULT = int32_t;
using HANDLE = void*;
using HMODULE = void*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using FARPROC = void (*)();

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct LARGE_INTEGER {
  int64_t QuadPart;
};

// Opaque storage of a system lock; the backend keeps its own lock object in it.
struct CRITICAL_SECTION {
  alignas(8) unsigned char opaque[48];
};

// Opaque storage of a condition waited on under a CRITICAL_SECTION.
struct CONDITION_VARIABLE {
  alignas(8) unsigned char opaque[48];
};

// What a worker thread runs.
using THREAD_ROUTINE = void (*)(void* argument);

using PHANDLER_ROUTINE = BOOL (*)(DWORD event_kind);
using GetFinalPathNameByHandleW_function = DWORD (*)(HANDLE file, LPWSTR path, DWORD capacity,
                                                     DWORD flags);

// The system the launcher runs on, for the rules that differ between them.
enum class System { linux, windows };
#ifdef _WIN32
inline constexpr System this_system = System::windows;
inline constexpr char16_t path_separator = u'\\';
#else
inline constexpr System this_system = System::linux;
inline constexpr char16_t path_separator = u'/';
#endif
inline constexpr char16_t path_separator_text[] = {path_separator, 0};

// Whether a module loaded after the start sees, through its C runtime, the
// environment variables the process set before: on Linux the C library
// holds the one environment; on Windows each C runtime copies it when it
// starts, and one that started with the launcher (shell32 brings one) never
// sees a later change, so an application must be started as a process of
// its own to find them.
inline constexpr bool loaded_modules_see_environment_changes = this_system == System::linux;

// The variable through which the user steers the system's loader: Linux's
// LD_LIBRARY_PATH, which the launcher leaves as it found it (the packer gives
// the carried libraries a RUNPATH) and publishes once more for the
// application. None on Windows, where the extraction directory joins the
// search of the running process (AddDllDirectory).
inline constexpr const char* library_search_variable =
    this_system == System::linux ? "LD_LIBRARY_PATH" : nullptr;

// The last error of a creation that found something at the name already
// (ERROR_FILE_EXISTS; EEXIST).
inline constexpr DWORD error_already_exists = this_system == System::windows ? 80 : 17;
// The last error of a creation whose folder does not exist
// (ERROR_PATH_NOT_FOUND; ENOENT).
inline constexpr DWORD error_path_not_found = this_system == System::windows ? 3 : 2;

// What making a directory found: made now, something already there (which
// may be no directory), or a failure with the last error set.
enum class DirectoryOutcome { made, exists, failed };

// What a removal did: all gone; something left that a later attempt may
// remove (a file still open on Windows); or left for good because something
// is mounted inside (never entered, never removed).
enum class Removal { removed, left, left_mounted };

// What stands at the path of a kept folder: a directory the process may run
// from, nothing, or something it must not use (last error set).
enum class PrivateDirectory { usable, missing, refused };

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x400;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

inline constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
inline constexpr int CSIDL_PROFILE = 0x28;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr int MAX_PATH = 260;
// What SHGetFolderPathW may write: MAX_PATH units on Windows; a Linux home
// folder may be as long as any path.
inline constexpr int shell_folder_capacity = this_system == System::windows ? MAX_PATH : 4096;

// X(result, name, parameters, arguments): every operation of the table.
#define ONEFILE_SYSTEM_CALLS(X)                                                                   \
  X(DWORD, GetLastError, (), ())                                                                  \
  X(void, SetLastError, (DWORD code), (code))                                                     \
  X(DWORD, FormatMessageA,                                                                        \
    (DWORD flags, const void* source, DWORD message_id, DWORD language_id, char* buffer,          \
     DWORD size, void* arguments),                                                                \
    (flags, source, message_id, language_id, buffer, size, arguments))                            \
  X(DWORD, GetEnvironmentVariableW, (LPCWSTR name, LPWSTR buffer, DWORD size),                    \
    (name, buffer, size))                                                                         \
  X(BOOL, SetEnvironmentVariableW, (LPCWSTR name, LPCWSTR value), (name, value))                  \
  X(DWORD, GetTempPathW, (DWORD capacity, LPWSTR buffer), (capacity, buffer))                     \
  X(HRESULT, SHGetFolderPathW, (void* owner, int folder, HANDLE token, DWORD flags, LPWSTR path), \
    (owner, folder, token, flags, path))                                                          \
  X(DWORD, GetCurrentProcessId, (), ())                                                           \
  X(void, GetSystemTimeAsFileTime, (FILETIME * time), (time))                                     \
  X(BOOL, QueryPerformanceCounter, (LARGE_INTEGER * counter), (counter))                          \
  X(DWORD, GetModuleFileNameW, (HMODULE module, LPWSTR buffer, DWORD capacity),                   \
    (module, buffer, capacity))                                                                   \
  X(HANDLE, OpenProcess, (DWORD access, BOOL inherit, DWORD process_id),                          \
    (access, inherit, process_id))                                                                \
  X(DWORD, K32GetModuleFileNameExW, (HANDLE process, HMODULE module, LPWSTR buffer, DWORD size),  \
    (process, module, buffer, size))                                                              \
  X(BOOL, CloseHandle, (HANDLE handle), (handle))                                                 \
  X(HANDLE, CreateFileW,                                                                          \
    (LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,     \
     HANDLE template_file),                                                                       \
    (path, access, share, security, disposition, flags, template_file))                           \
  X(BOOL, WriteFile,                                                                              \
    (HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped),                \
    (file, data, size, written, overlapped))                                                      \
  /* A null time is left as it is. */                                                             \
  X(BOOL, SetFileTime,                                                                            \
    (HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write),       \
    (file, creation, access, write))                                                              \
  X(HMODULE, GetModuleHandleA, (const char* name), (name))                                        \
  X(FARPROC, GetProcAddress, (HMODULE module, const char* name), (module, name))                  \
  X(DWORD, GetFinalPathNameByHandleW, (HANDLE file, LPWSTR path, DWORD capacity, DWORD flags),    \
    (file, path, capacity, flags))                                                                \
  X(DWORD, GetShortPathNameW, (LPCWSTR path, LPWSTR buffer, DWORD capacity),                      \
    (path, buffer, capacity))                                                                     \
  X(DWORD, GetFullPathNameW, (LPCWSTR path, DWORD capacity, LPWSTR buffer, LPWSTR * file_part),   \
    (path, capacity, buffer, file_part))                                                          \
  X(DWORD, GetFileAttributesW, (LPCWSTR path), (path))                                            \
  X(BOOL, SetDllDirectoryW, (LPCWSTR path), (path))                                               \
  X(void*, AddDllDirectory, (LPCWSTR path), (path))                                               \
  X(BOOL, SetDefaultDllDirectories, (DWORD flags), (flags))                                       \
  X(HMODULE, LoadLibraryExW, (LPCWSTR path, HANDLE file, DWORD flags), (path, file, flags))       \
  X(BOOL, SetConsoleCtrlHandler, (PHANDLER_ROUTINE handler, BOOL add), (handler, add))            \
  X(DWORD, WaitForSingleObject, (HANDLE handle, DWORD milliseconds), (handle, milliseconds))      \
  X(BOOL, GetExitCodeProcess, (HANDLE process, DWORD * exit_code), (process, exit_code))          \
  X(BOOL, TerminateProcess, (HANDLE process, UINT exit_code), (process, exit_code))               \
  /* Removes the directory at path and everything below it, silently and for good, paths of       \
     any length and read-only entries included; a link or junction goes as a link, never          \
     entered, and another file system mounted below is never entered. */                          \
  X(Removal, remove_tree, (LPCWSTR path), (path))                                                 \
  X(void, Sleep, (DWORD milliseconds), (milliseconds))                                            \
  X(void, InitializeCriticalSection, (CRITICAL_SECTION * lock), (lock))                           \
  X(void, EnterCriticalSection, (CRITICAL_SECTION * lock), (lock))                                \
  X(void, LeaveCriticalSection, (CRITICAL_SECTION * lock), (lock))                                \
  X(void, InitializeConditionVariable, (CONDITION_VARIABLE * condition), (condition))             \
  /* Releases the lock (held once), waits for a wake and takes the lock again. */                 \
  X(void, SleepConditionVariableCS, (CONDITION_VARIABLE * condition, CRITICAL_SECTION * lock),    \
    (condition, lock))                                                                            \
  X(void, WakeAllConditionVariable, (CONDITION_VARIABLE * condition), (condition))                \
  /* The processors this process may run on (its affinity), at least 1. */                        \
  X(DWORD, count_usable_processors, (), ())                                                       \
  /* Runs routine(argument) on a thread of its own that takes no signal or console event; null    \
     with the last error set when none can be started. */                                         \
  X(HANDLE, start_worker_thread, (THREAD_ROUTINE routine, void* argument), (routine, argument))   \
  /* Waits until the worker's routine has returned and lets the thread go. */                     \
  X(void, join_worker_thread, (HANDLE worker), (worker))                                          \
  /* The process's arguments as the system split them (argument 0 first). */                      \
  X(LPWSTR*, get_program_arguments, (int* count), (count))                                        \
  /* A command that starts application with the arguments, the standard handles and the           \
     environment inherited; null with the last error set when it cannot be made (on Windows,      \
     a command line beyond the system's limit). */                                                \
  X(HANDLE, prepare_child_command, (LPCWSTR application, LPWSTR const* arguments, int count),     \
    (application, arguments, count))                                                              \
  /* Starts the prepared command; the new process's handle, or null with the last error set. */   \
  X(HANDLE, start_child_process, (HANDLE command), (command))                                     \
  /* Makes a directory private to the user that did not exist before and yields a handle          \
     beneath which its entries are made; INVALID_HANDLE_VALUE with the last error set. */         \
  X(HANDLE, make_private_directory, (LPCWSTR path), (path))                                       \
  /* Beneath such a handle, by a relative path: never through a link, never taking over           \
     something that exists (a file) or taking it as found (a directory). */                       \
  X(DirectoryOutcome, make_directory_below, (HANDLE root, LPCWSTR relative), (root, relative))    \
  X(HANDLE, create_file_below, (HANDLE root, LPCWSTR relative), (root, relative))                 \
  /* Keeps the directory from being removed by another start as long as this process, and the     \
     processes it starts that keep its descriptors, live (make_private_directory does the same    \
     for the maker alone). */                                                                     \
  X(void, hold_directory, (LPCWSTR path), (path))                                                 \
  /* True when nothing but this process uses the directory any more (after letting go of its      \
     own hold): it may then be removed. */                                                        \
  X(BOOL, claim_directory, (LPCWSTR path), (path))                                                \
  /* Makes each missing level of the absolute path, private to the user; false with the last      \
     error set when a level can be neither found nor made. */                                     \
  X(BOOL, make_directory_levels, (LPCWSTR path), (path))                                          \
  /* The first level of the path, from the root down, that another user could change (rename,     \
     replace or fill): one that belongs to neither the user nor the administrator, or that        \
     others may write to without only owners being able to remove entries (the sticky bit). Its   \
     path in level; false when every existing level may be trusted. On Windows, where the temp    \
     folder lies in the user's own profile, only a kept folder's path outside the profile is      \
     walked. */                                                                                   \
  X(BOOL, find_untrusted_level, (LPCWSTR path, BOOL kept, LPWSTR level, DWORD capacity),          \
    (path, kept, level, capacity))                                                                \
  /* An existing directory to look beneath, never through a link at its path; closed by           \
     close_directory. INVALID_HANDLE_VALUE with the last error set. */                            \
  X(HANDLE, open_directory, (LPCWSTR path), (path))                                               \
  X(void, close_directory, (HANDLE directory), (directory))                                       \
  /* A regular file (not a link) of exactly size bytes stands at the relative path beneath the    \
     directory. */                                                                                \
  X(BOOL, is_file_of_size_below, (HANDLE directory, LPCWSTR relative, uint64_t size),             \
    (directory, relative, size))                                                                  \
  /* Puts the folder at from in the place of the one at to, which then stands at from (at once    \
     where the system can); false with the last error set. */                                     \
  X(BOOL, exchange_directories, (LPCWSTR from, LPCWSTR to), (from, to))                           \
  /* Usable: a directory, not a link, owned by the user, that no other user may write to. */      \
  X(PrivateDirectory, check_private_directory, (LPCWSTR path), (path))                            \
  /* Makes everything written below from durable, then renames from to to, unless something       \
     stands at to already; false with the last error set. */                                      \
  X(BOOL, publish_directory, (LPCWSTR from, LPCWSTR to), (from, to))                              \
  /* The names in a folder (given with its separator at the end), one at a time: a listing        \
     (null when the folder cannot be read),                                                       \
     the next name (false at the end; a name that does not fit is passed over), the end. */       \
  X(HANDLE, open_listing, (LPCWSTR folder), (folder))                                             \
  X(BOOL, next_listed_name, (HANDLE listing, LPWSTR name, DWORD capacity),                        \
    (listing, name, capacity))                                                                    \
  X(void, close_listing, (HANDLE listing), (listing))                                             \
  /* Removes the directory as remove_tree does when it is a directory of this user, not a link,   \
     that a run left and nothing uses any more (on Windows: its maker, the process named, is      \
     gone); on Linux no other start can take it up while it goes. True when it was one. */        \
  X(BOOL, remove_if_abandoned, (LPCWSTR path, DWORD maker_id), (path, maker_id))                  \
  /* In the child: when the marked parent is this process's parent, the child is told at once     \
     when it dies without a clean-up (Linux: SIGTERM; on Windows its job does this). */           \
  X(void, follow_parent, (DWORD parent_id), (parent_id))                                          \
  /* The executable's file holds every byte that the image maps from start to end (false for a    \
     file cut short: reading there would fault). */                                               \
  X(BOOL, image_holds, (const void* start, const void* end), (start, end))                        \
  /* Pages of the image's read-only data from start to end, read and not needed again soon,       \
     may leave memory (they are read again from the file when needed). */                         \
  X(void, forget_read_pages, (const void* start, const void* end), (start, end))                  \
  /* Before a deliberate abort: the process leaves no core file behind (Linux). */                \
  X(void, forgo_core_dump, (), ())                                                                \
  /* A large block of zeroed memory, in huge pages where the system gives them (the decoder's     \
     window faults in far fewer of them); null when none is left. Released with its size. */      \
  X(void*, allocate_large, (size_t size), (size))                                                 \
  X(void, release_large, (void* block, size_t size), (block, size))

struct SystemCalls {
#define ONEFILE_DECLARE_POINTER(result, name, parameters, arguments) result(*name) parameters;
  ONEFILE_SYSTEM_CALLS(ONEFILE_DECLARE_POINTER)
#undef ONEFILE_DECLARE_POINTER
};

// Filled by the backend with the real operations.
extern SystemCalls system_calls;
// The backend's own operations, for restoring an entry a test replaced.
extern const SystemCalls default_system_calls;

#define ONEFILE_FORWARD(result, name, parameters, arguments) \
  inline result name parameters { return system_calls.name arguments; }
ONEFILE_SYSTEM_CALLS(ONEFILE_FORWARD)
#undef ONEFILE_FORWARD

}  // namespace os
