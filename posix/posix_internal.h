// Shared pieces of the POSIX backend: handles, text in the system's form, and
// the recording of the last error. The backend needs nothing of the C++
// runtime library: text lives in fixed buffers or in blocks from malloc.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sys/types.h>

#include <cstdlib>

#include "platform/os.h"

namespace posix {

enum class HandleKind { file, directory, process };

// What an os::Handle points to. Process handles hold a pidfd; the status is taken
// from the kernel once, under the lock, and kept.
struct Object {
  HandleKind kind;
  int fd;
  pid_t pid;
  bool own_child;
  pthread_mutex_t lock;
  bool reaped;
  uint32_t exit_code;
};

// Drops what is kept open below a directory handle that is being closed.
void forget_directory(Object* root);

// A handle from the heap, or nullptr when memory is short.
Object* create_handle(HandleKind kind, int fd);
// The descriptor as a handle of that kind; when no handle can be made the
// descriptor is closed and invalid_handle comes back.
os::Handle handle_of_descriptor(HandleKind kind, int fd);
void destroy_handle(Object* handle);
inline Object* from_handle(os::Handle handle) { return static_cast<Object*>(handle); }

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

// UTF-16 becomes the system's bytes (platform/unicode.h). nullptr when
// memory is short (the last error then says so).
char* to_utf8(const char16_t* text);

// A listing of the directory open as fd from its first entry, through a
// descriptor of its own (fd stays open); nullptr when it cannot be read.
// Closed with closedir.
DIR* list_directory(int fd);
// "." or "..", which every listing holds.
bool is_dot_entry(const char* name);

// The target of a symbolic link, or nullptr with errno set.
char* read_link(const char* path);

// Windows-style result for text that goes into a caller's buffer: the length
// without terminator when it fits, else the size needed with the terminator
// (and nothing written).
uint32_t copy_out(const char16_t* text, char16_t* buffer, uint32_t capacity);
// The same for the system's bytes, which arrive in UTF-16.
uint32_t copy_out_utf8(const char* text, char16_t* buffer, uint32_t capacity);
// Like GetModuleFileNameW: a path cut to capacity - 1 units when too long.
uint32_t copy_cut_utf8(const char* text, char16_t* buffer, uint32_t capacity);

// Sets the last error to errno's value; strerror gives its text.
void set_error_from_errno(int error_number);
// Sets the last error with a text of its own (dlerror's, for instance).
void set_error_with_text(int error_number, const char* text);

// A process handle for a child just started; nullptr with the last error set
// (the child is then ended and collected).
os::Handle adopt_child(pid_t pid);

// The parent's last step: a child that a signal ended reads as 128 + the
// signal; the parent then ends by that signal itself, so that a shell sees
// an interrupted run as interrupted. Returns otherwise.
void end_as_child_ended(uint32_t exit_code);

// False once the process a handle was opened for has ended and been reaped.
bool process_is_alive(Object* handle);

// Ends the process by the signal with its default action, no core dump.
// Returns only when that action is to ignore it.
void end_by_signal(int signal_number);

// Signals are blocked in every thread once the console handler is registered;
// children start with the mask the process had before.
void save_original_signal_mask();
const void* original_signal_mask();

// The program's own arguments in UTF-16, kept by main.
void keep_program_arguments(int count, char16_t** vector);

// Standard descriptors closed at start-up are held by placeholders until
// the application module is loaded (standard_streams.cpp).
void reserve_standard_descriptors();
void release_standard_descriptors();

// The launcher's own executable file, opened once at start-up, and its path:
// the child is started through this descriptor, so that it runs this very
// file even when the path names another one by then (a package upgrade) or
// none at all. False when it cannot be opened.
bool open_own_executable(const char* argument0);
int own_executable_descriptor();
// The own path as the system reports it for that descriptor, or nullptr.
const char* own_executable_path();
// The folder open as fd is in use by this process (a shared lock), until
// claim_directory lets go of it (directory_locks.cpp).
void hold_directory_descriptor(int fd);
// Nobody holds the directory: an exclusive lock, taken without waiting, was
// free. The descriptor that holds it (-1 when the folder is in use); as long
// as it stays open, a start that makes the folder waits for the lock and
// then finds it gone (make_private_directory).
int lock_unused_directory(const char* path);

// Whether /proc is there to ask about processes and open files (not in every
// chroot or sandbox).
bool proc_is_mounted();
// Whether the process maps the own executable file (run by the dynamic
// loader, its /proc/PID/exe is the loader).
bool maps_own_executable(pid_t pid);

// Every child started by start_child_process that may still run, so that a console
// event sent to this process alone reaches them too. remember_child is false
// when memory is short.
bool remember_child(pid_t pid);
void forget_child(pid_t pid);
void signal_children(int signal_number);

}  // namespace posix
