// Shared pieces of the POSIX backend: handles, path and text conversion, and
// the recording of the last error.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "platform/os.h"

namespace posix {

enum class HandleKind { file, process, thread, standard_stream };

// What a HANDLE points to. Process handles hold a pidfd; the status is taken
// from the kernel once, under the lock, and kept.
struct Handle {
  HandleKind kind;
  int fd;
  pid_t pid = 0;
  bool own_child = false;
  std::mutex lock;
  bool reaped = false;
  os::DWORD exit_code = 0;

  Handle(HandleKind handle_kind, int descriptor) : kind(handle_kind), fd(descriptor) {}
};

inline Handle* from_handle(os::HANDLE handle) { return static_cast<Handle*>(handle); }

// "\" becomes "/", UTF-16 becomes UTF-8.
std::string to_system_path(const char16_t* path);
// UTF-8 becomes UTF-16, "/" becomes "\".
std::u16string from_system_path(const std::string& path);
std::string to_utf8(const char16_t* text);
std::u16string to_utf16(const char* text);

// Windows-style result for text that goes into a caller's buffer: the length
// without terminator when it fits, else the size needed with the terminator
// (and nothing written).
os::DWORD copy_out(const std::u16string& text, char16_t* buffer, os::DWORD capacity);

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

// The program's own arguments, kept by main for GetCommandLineW.
void keep_program_arguments(int count, char** vector);

// Every child started by CreateProcessW that may still run, so that a console
// event sent to this process alone reaches them too.
void remember_child(pid_t pid);
void forget_child(pid_t pid);
void signal_children(int signal_number);

}  // namespace posix
