// Starting the own executable again: the user's arguments go over as an
// argument vector, byte for byte, up to the system's own limit. The child is
// started through the descriptor of the file the launcher runs from (opened at
// start-up), never by a path that may meanwhile name another file.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"
#include "platform/unicode.h"

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace posix {
namespace {

int kept_argument_count;
char16_t** kept_arguments;

// The argument vector: one block from malloc with the pointers, then the texts.
struct ChildCommand {
  char** argv;
};

char** make_argument_vector(LPWSTR const* arguments, int count) {
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += convert_utf16_to_utf8(arguments[i], nullptr, 0) + 1;
  auto slots = static_cast<size_t>(count) + 1;
  auto** vector = static_cast<char**>(malloc(slots * sizeof(char*) + bytes));
  if (vector == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  char* text = reinterpret_cast<char*>(vector + slots);
  for (int i = 0; i < count; ++i) {
    size_t size = convert_utf16_to_utf8(arguments[i], text, bytes) + 1;
    vector[i] = text;
    text += size;
    bytes -= size;
  }
  vector[count] = nullptr;
  return vector;
}

// In the new process, before the image is replaced: only async-signal-safe
// calls. Only the standard streams go over; signals come as they were before
// the launcher blocked them.
[[noreturn]] void become_child(char** argv, int report_fd) {
  if (const void* mask = original_signal_mask()) {
    pthread_sigmask(SIG_SETMASK, static_cast<const sigset_t*>(mask), nullptr);
  }
  // An inherited "ignore" for SIGCHLD would let the kernel discard the
  // statuses of the application's own children.
  signal(SIGCHLD, SIG_DFL);
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    long most = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) {
      if (fd != report_fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  fexecve(own_executable_descriptor(), argv, environ);
  int error = errno;
  ssize_t ignored = write(report_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

void keep_program_arguments(int count, char16_t** vector) {
  kept_argument_count = count;
  kept_arguments = vector;
}

// A vector of its own, as the system gives one: the caller may replace
// entries without touching the program's.
LPWSTR* get_program_arguments(int* count) {
  if (kept_arguments == nullptr) {
    set_error_from_errno(EINVAL);
    return nullptr;
  }
  auto slots = static_cast<size_t>(kept_argument_count) + 1;
  auto** vector = static_cast<char16_t**>(malloc(slots * sizeof(char16_t*)));
  if (vector == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  memcpy(vector, kept_arguments, slots * sizeof(char16_t*));
  *count = kept_argument_count;
  return vector;
}

// The application is the launcher's own executable: it is started through
// the descriptor opened at start-up, which is this very file.
HANDLE prepare_child_command(LPCWSTR, LPWSTR const* arguments, int count) {
  auto* command = static_cast<ChildCommand*>(malloc(sizeof(ChildCommand)));
  if (command == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  command->argv = make_argument_vector(arguments, count);
  if (command->argv == nullptr) {
    free(command);
    return nullptr;
  }
  return command;
}

HANDLE start_child_process(HANDLE prepared) {
  auto* command = static_cast<ChildCommand*>(prepared);
  if (own_executable_descriptor() < 0) {
    set_error_from_errno(EBADF);
    return nullptr;
  }
  // The child reports a failed exec through this pipe; its end closes on a
  // successful one.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    set_error_from_errno(errno);
    return nullptr;
  }
  pid_t pid = fork();
  if (pid == 0) become_child(command->argv, report[1]);
  int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    set_error_from_errno(fork_error);
    return nullptr;
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    waitpid(pid, nullptr, 0);
    set_error_from_errno(exec_error);
    return nullptr;
  }
  return adopt_child(pid);
}

}  // namespace posix
