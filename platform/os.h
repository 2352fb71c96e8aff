// The system operations the launcher core uses, in types of the core's own
// (handles, mutexes, times in nanoseconds since 1970); operations that
// both systems mean alike still carry many of their Windows names.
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

// What the system gave for an open object (a file, a directory, a process,
// a thread, a listing, a prepared command): each side keeps its own object
// behind it.
using Handle = void*;
// A loaded module, and a function found in one.
using Module = void*;
using Function = void (*)();

// Opaque storage of a system lock; the backend keeps its own lock object in it.
struct Mutex {
  alignas(8) unsigned char opaque[48];
};

// Opaque storage of a condition waited on under a Mutex.
struct Condition {
  alignas(8) unsigned char opaque[48];
};

// What a worker thread runs.
using ThreadRoutine = void (*)(void* argument);

using EventHandler = bool (*)(uint32_t event_kind);
using GetFinalPathNameByHandleW_function = uint32_t (*)(Handle file, char16_t* path,
                                                        uint32_t capacity, uint32_t flags);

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
inline constexpr uint32_t error_already_exists = this_system == System::windows ? 80 : 17;
// The last error of a creation whose folder does not exist
// (ERROR_PATH_NOT_FOUND; ENOENT).
inline constexpr uint32_t error_path_not_found = this_system == System::windows ? 3 : 2;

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

inline Handle const invalid_handle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));

inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE = 0x4;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr uint32_t PROCESS_VM_READ = 0x0010;
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr uint32_t STILL_ACTIVE = 259;

inline constexpr uint32_t LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
inline constexpr uint32_t LOAD_LIBRARY_SEARCH_USER_DIRS = 0x400;
inline constexpr uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;

inline constexpr uint32_t CTRL_C_EVENT = 0;
inline constexpr uint32_t CTRL_BREAK_EVENT = 1;
inline constexpr uint32_t CTRL_CLOSE_EVENT = 2;
inline constexpr uint32_t CTRL_LOGOFF_EVENT = 5;
inline constexpr uint32_t CTRL_SHUTDOWN_EVENT = 6;

// The user's folders a template names: the home folder ({HOME}) and where
// applications keep their local data ({CACHE_DIR}).
enum class KnownFolder { home, local_data };
inline constexpr int MAX_PATH = 260;
// What get_known_folder may write: MAX_PATH units on Windows; a Linux home
// folder may be as long as any path.
inline constexpr int known_folder_capacity = this_system == System::windows ? MAX_PATH : 4096;

// X(result, name, parameters, arguments): every operation of the table.
#define ONEFILE_SYSTEM_CALLS(X)                                                                    \
  X(uint32_t, last_error, (), ())                                                                  \
  X(void, set_last_error, (uint32_t code), (code))                                                 \
  /* The system's text for an error code, in English where the system has it, cut to fit the       \
     buffer and closed by a 0 byte; its length, 0 when the system has none. */                     \
  X(uint32_t, describe_error, (uint32_t code, char* buffer, uint32_t capacity),                    \
    (code, buffer, capacity))                                                                      \
  X(uint32_t, get_environment_variable, (const char16_t* name, char16_t* buffer, uint32_t size),   \
    (name, buffer, size))                                                                          \
  X(bool, set_environment_variable, (const char16_t* name, const char16_t* value), (name, value))  \
  X(uint32_t, get_temp_folder, (uint32_t capacity, char16_t* buffer), (capacity, buffer))          \
  /* The folder's path, in known_folder_capacity units at most; false when the user has none       \
     or it does not fit. */                                                                        \
  X(bool, get_known_folder, (KnownFolder folder, char16_t* path), (folder, path))                  \
  X(uint32_t, current_process_id, (), ())                                                          \
  /* The wall clock: nanoseconds since 1970-01-01 UTC. */                                          \
  X(int64_t, get_system_time_ns, (), ())                                                           \
  /* A clock that moves many times a microsecond, from an arbitrary start. */                      \
  X(int64_t, read_fine_clock, (), ())                                                              \
  X(uint32_t, GetModuleFileNameW, (Module module, char16_t* buffer, uint32_t capacity),            \
    (module, buffer, capacity))                                                                    \
  X(Handle, OpenProcess, (uint32_t access, bool inherit, uint32_t process_id),                     \
    (access, inherit, process_id))                                                                 \
  X(uint32_t, K32GetModuleFileNameExW,                                                             \
    (Handle process, Module module, char16_t* buffer, uint32_t size),                              \
    (process, module, buffer, size))                                                               \
  X(bool, close_handle, (Handle handle), (handle))                                                 \
  X(Handle, CreateFileW,                                                                           \
    (const char16_t* path, uint32_t access, uint32_t share, void* security, uint32_t disposition,  \
     uint32_t flags, Handle template_file),                                                        \
    (path, access, share, security, disposition, flags, template_file))                            \
  X(bool, WriteFile,                                                                               \
    (Handle file, const void* data, uint32_t size, uint32_t* written, void* overlapped),           \
    (file, data, size, written, overlapped))                                                       \
  /* Sets the file's times of last access and change, in nanoseconds since 1970-01-01 UTC;         \
     false with the last error set where the system cannot hold the time. */                       \
  X(bool, set_file_times, (Handle file, int64_t unix_ns), (file, unix_ns))                         \
  X(Module, GetModuleHandleA, (const char* name), (name))                                          \
  X(Function, GetProcAddress, (Module module, const char* name), (module, name))                   \
  X(uint32_t, GetFinalPathNameByHandleW,                                                           \
    (Handle file, char16_t* path, uint32_t capacity, uint32_t flags),                              \
    (file, path, capacity, flags))                                                                 \
  X(uint32_t, GetShortPathNameW, (const char16_t* path, char16_t* buffer, uint32_t capacity),      \
    (path, buffer, capacity))                                                                      \
  X(uint32_t, GetFullPathNameW,                                                                    \
    (const char16_t* path, uint32_t capacity, char16_t* buffer, char16_t** file_part),             \
    (path, capacity, buffer, file_part))                                                           \
  X(uint32_t, GetFileAttributesW, (const char16_t* path), (path))                                  \
  X(bool, SetDllDirectoryW, (const char16_t* path), (path))                                        \
  X(void*, AddDllDirectory, (const char16_t* path), (path))                                        \
  X(bool, SetDefaultDllDirectories, (uint32_t flags), (flags))                                     \
  X(Module, LoadLibraryExW, (const char16_t* path, Handle file, uint32_t flags),                   \
    (path, file, flags))                                                                           \
  X(bool, SetConsoleCtrlHandler, (EventHandler handler, bool add), (handler, add))                 \
  X(uint32_t, WaitForSingleObject, (Handle handle, uint32_t milliseconds), (handle, milliseconds)) \
  X(bool, get_exit_code, (Handle process, uint32_t * exit_code), (process, exit_code))             \
  X(bool, terminate_process, (Handle process, uint32_t exit_code), (process, exit_code))           \
  /* Removes the directory at path and everything below it, silently and for good, paths of        \
     any length and read-only entries included; a link or junction goes as a link, never           \
     entered, and another file system mounted below is never entered. */                           \
  X(Removal, remove_tree, (const char16_t* path), (path))                                          \
  X(void, sleep_ms, (uint32_t milliseconds), (milliseconds))                                       \
  X(void, initialize_mutex, (Mutex * lock), (lock))                                                \
  X(void, lock_mutex, (Mutex * lock), (lock))                                                      \
  X(void, unlock_mutex, (Mutex * lock), (lock))                                                    \
  X(void, initialize_condition, (Condition * condition), (condition))                              \
  /* Releases the lock (held once), waits for a wake and takes the lock again. */                  \
  X(void, wait_condition, (Condition * condition, Mutex * lock), (condition, lock))                \
  X(void, wake_all_waiting, (Condition * condition), (condition))                                  \
  /* The processors this process may run on (its affinity), at least 1. */                         \
  X(uint32_t, count_usable_processors, (), ())                                                     \
  /* Runs routine(argument) on a thread of its own that takes no signal or console event; null     \
     with the last error set when none can be started. */                                          \
  X(Handle, start_worker_thread, (ThreadRoutine routine, void* argument), (routine, argument))     \
  /* Waits until the worker's routine has returned and lets the thread go. */                      \
  X(void, join_worker_thread, (Handle worker), (worker))                                           \
  /* The process's arguments as the system split them (argument 0 first). */                       \
  X(char16_t**, get_program_arguments, (int* count), (count))                                      \
  /* A command that starts application with the arguments, the standard handles and the            \
     environment inherited; null with the last error set when it cannot be made (on Windows,       \
     a command line beyond the system's limit). */                                                 \
  X(Handle, prepare_child_command,                                                                 \
    (const char16_t* application, char16_t* const* arguments, int count),                          \
    (application, arguments, count))                                                               \
  /* Starts the prepared command; the new process's handle, or null with the last error set. */    \
  X(Handle, start_child_process, (Handle command), (command))                                      \
  /* Makes a directory private to the user that did not exist before and yields a handle           \
     beneath which its entries are made; invalid_handle with the last error set. */                \
  X(Handle, make_private_directory, (const char16_t* path), (path))                                \
  /* Beneath such a handle, by a relative path: never through a link, never taking over            \
     something that exists (a file) or taking it as found (a directory). */                        \
  X(DirectoryOutcome, make_directory_below, (Handle root, const char16_t* relative),               \
    (root, relative))                                                                              \
  X(Handle, create_file_below, (Handle root, const char16_t* relative), (root, relative))          \
  /* Keeps the directory from being removed by another start as long as this process, and the      \
     processes it starts that keep its descriptors, live (make_private_directory does the same     \
     for the maker alone). */                                                                      \
  X(void, hold_directory, (const char16_t* path), (path))                                          \
  /* True when nothing but this process uses the directory any more (after letting go of its       \
     own hold): it may then be removed. */                                                         \
  X(bool, claim_directory, (const char16_t* path), (path))                                         \
  /* Makes each missing level of the absolute path, private to the user; false with the last       \
     error set when a level can be neither found nor made. */                                      \
  X(bool, make_directory_levels, (const char16_t* path), (path))                                   \
  /* The first level of the path, from the root down, that another user could change (rename,      \
     replace or fill): one that belongs to neither the user nor the administrator, or that         \
     others may write to without only owners being able to remove entries (the sticky bit). Its    \
     path in level; false when every existing level may be trusted. On Windows, where the temp     \
     folder lies in the user's own profile, only a kept folder's path outside the profile is       \
     walked. */                                                                                    \
  X(bool, find_untrusted_level,                                                                    \
    (const char16_t* path, bool kept, char16_t* level, uint32_t capacity),                         \
    (path, kept, level, capacity))                                                                 \
  /* An existing directory to look beneath, never through a link at its path; closed by            \
     close_directory. invalid_handle with the last error set. */                                   \
  X(Handle, open_directory, (const char16_t* path), (path))                                        \
  X(void, close_directory, (Handle directory), (directory))                                        \
  /* A regular file (not a link) of exactly size bytes stands at the relative path beneath the     \
     directory. */                                                                                 \
  X(bool, is_file_of_size_below, (Handle directory, const char16_t* relative, uint64_t size),      \
    (directory, relative, size))                                                                   \
  /* Puts the folder at from in the place of the one at to, which then stands at from (at once     \
     where the system can); false with the last error set. */                                      \
  X(bool, exchange_directories, (const char16_t* from, const char16_t* to), (from, to))            \
  /* Usable: a directory, not a link, owned by the user, that no other user may write to. */       \
  X(PrivateDirectory, check_private_directory, (const char16_t* path), (path))                     \
  /* Makes everything written below from durable, then renames from to to, unless something        \
     stands at to already; false with the last error set. */                                       \
  X(bool, publish_directory, (const char16_t* from, const char16_t* to), (from, to))               \
  /* The names in a folder (given with its separator at the end), one at a time: a listing         \
     (null when the folder cannot be read),                                                        \
     the next name (false at the end; a name that does not fit is passed over), the end. */        \
  X(Handle, open_listing, (const char16_t* folder), (folder))                                      \
  X(bool, next_listed_name, (Handle listing, char16_t* name, uint32_t capacity),                   \
    (listing, name, capacity))                                                                     \
  X(void, close_listing, (Handle listing), (listing))                                              \
  /* Removes the directory as remove_tree does when it is a directory of this user, not a link,    \
     that a run left and nothing uses any more (on Windows: its maker, the process named, is       \
     gone); on Linux no other start can take it up while it goes. True when it was one. */         \
  X(bool, remove_if_abandoned, (const char16_t* path, uint32_t maker_id), (path, maker_id))        \
  /* In the child: when the marked parent is this process's parent, the child is told at once      \
     when it dies without a clean-up (Linux: SIGTERM; on Windows its job does this). */            \
  X(void, follow_parent, (uint32_t parent_id), (parent_id))                                        \
  /* The executable's file holds every byte that the image maps from start to end (false for a     \
     file cut short: reading there would fault). */                                                \
  X(bool, image_holds, (const void* start, const void* end), (start, end))                         \
  /* Pages of the image's read-only data from start to end, read and not needed again soon,        \
     may leave memory (they are read again from the file when needed). */                          \
  X(void, forget_read_pages, (const void* start, const void* end), (start, end))                   \
  /* Before a deliberate abort: the process leaves no core file behind (Linux). */                 \
  X(void, forgo_core_dump, (), ())                                                                 \
  /* A large block of zeroed memory, in huge pages where the system gives them (the decoder's      \
     window faults in far fewer of them); null when none is left. Released with its size. */       \
  X(void*, allocate_large, (size_t size), (size))                                                  \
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
