// Shared pieces of the POSIX backend: handles, text in the system's form, and
// the recording of the last error. The backend needs nothing of the C++
// runtime library: text lives in fixed buffers or in blocks from malloc.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdlib>

#include "platform/os.h"

namespace posix {

enum class HandleKind { file, process, thread, standard_stream };

// What a HANDLE points to. Process handles hold a pidfd; the status is taken
// from the kernel once, under the lock, and kept.
struct Handle {
  HandleKind kind;
  int fd;
  pid_t pid;
  bool own_child;
  pthread_mutex_t lock;
  bool reaped;
  os::DWORD exit_code;
};

// A handle from the heap, or nullptr when memory is short.
Handle* create_handle(HandleKind kind, int fd);
void destroy_handle(Handle* handle);
inline Handle* from_handle(os::HANDLE handle) { return static_cast<Handle*>(handle); }

// A block from malloc that is released when it goes out of scope.
template <typename Unit>
struct Owned {
  Unit* data;
  explicit Owned(Unit* owned) : data(owned) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { free(data); }
};
using OwnedText = Owned<char>;

size_t wide_length(const char16_t* text);
// "\" becomes "/" in a path of the system's form, in place.
void use_forward_slashes(char* path);

// UTF-16 becomes UTF-8, and for a path "\" becomes "/". nullptr when memory
// is short (the last error then says so).
char* to_utf8(const char16_t* text);
char* to_system_path(const char16_t* path);

// The target of a symbolic link, or nullptr with errno set.
char* read_link(const char* path);

// Windows-style result for text that goes into a caller's buffer: the length
// without terminator when it fits, else the size needed with the terminator
// (and nothing written).
os::DWORD copy_out(const char16_t* text, char16_t* buffer, os::DWORD capacity);
// The same for UTF-8 text, which arrives in UTF-16; a path with "\" for "/".
os::DWORD copy_out_utf8(const char* text, char16_t* buffer, os::DWORD capacity);
os::DWORD copy_out_system_path(const char* path, char16_t* buffer, os::DWORD capacity);
// Like GetModuleFileNameW: a path cut to capacity - 1 units when too long.
os::DWORD copy_cut_system_path(const char* path, char16_t* buffer, os::DWORD capacity);

// Sets the last error from errno (ENOENT as the given code) and keeps errno's
// text as the system text for it.
void set_error_from_errno(int error_number, os::DWORD enoent_code = os::ERROR_FILE_NOT_FOUND);
// Sets the last error with a text of its own (dlerror's, for instance).
void set_error_with_text(os::DWORD code, const char* text);

// False once the process a handle was opened for has ended and been reaped.
bool process_is_alive(Handle* handle);

// Signals are blocked in every thread once the console handler is registered;
// children start with the mask the process had before.
void save_original_signal_mask();
const void* original_signal_mask();

// The program's own arguments in UTF-16, kept by main for GetCommandLineW.
// False when memory is short.
bool keep_program_arguments(int count, char16_t** vector);

// Every child started by CreateProcessW that may still run, so that a console
// event sent to this process alone reaches them too. remember_child is false
// when memory is short.
bool remember_child(pid_t pid);
void forget_child(pid_t pid);
void signal_children(int signal_number);

}  // namespace posix
