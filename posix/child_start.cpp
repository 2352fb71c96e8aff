// Starting the own executable again: the user's arguments go over as an
// argument vector, byte for byte, up to the system's own limit. The child is
// started through the descriptor of the file the launcher runs from (opened at
// start-up), never by a path that may meanwhile name another file. It gets the
// standard streams and every descriptor the launcher inherited without
// close-on-exec (a socket from a service manager, a make jobserver, "3<file"),
// as any wrapper passes them on; the launcher's own descriptors are all
// close-on-exec.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/unicode.h"
#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

extern char** environ;

namespace posix {
namespace {

// Without /proc the new image cannot open "/dev/fd/N", the name fexecve
// gives it: the descriptor itself stays open for it, and it takes it over
// (own_executable.cpp). Async-signal-safe.
void keep_own_descriptor_across_exec() {
  if (!proc_is_mounted()) fcntl(own_executable_descriptor(), F_SETFD, 0);
}

int kept_argument_count;
char16_t** kept_arguments;

// The argument vector: one block from malloc with the pointers, then the texts.
struct ChildCommand {
  char** argv;
};

char** make_argument_vector(char16_t* const* arguments, int count) {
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

// Whether the kernel holds the signal as ignored, asked past the C library,
// which refuses its own internal signals.
bool kernel_ignores(int signal_number) {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action{};
  return syscall(SYS_rt_sigaction, signal_number, nullptr, &action, sizeof action.mask) == 0 &&
         action.handler == SIG_IGN;
}

// Signals come as they were before the launcher blocked them, and SIGCHLD
// with its default action: an inherited "ignore" would let the kernel discard
// the statuses of the application's own children. The C library's own two
// signals (the kernel's first real-time ones, below SIGRTMIN) come as the
// launcher got them too: glibc's posix_spawn leaves them ignored in the new
// process unless told otherwise, and every program the application starts
// would inherit that. sigaddset refuses them: their bits are set by hand.
void set_child_signals(posix_spawnattr_t* attributes) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  constexpr size_t bits_per_word = 8 * sizeof(unsigned long);
  auto* words = reinterpret_cast<unsigned long*>(&defaults);
  for (int internal = 32; internal < SIGRTMIN; ++internal) {
    if (kernel_ignores(internal)) continue;
    words[(internal - 1) / bits_per_word] |= 1UL << ((internal - 1) % bits_per_word);
  }
  posix_spawnattr_setsigdefault(attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (const void* mask = original_signal_mask()) {
    posix_spawnattr_setsigmask(attributes, static_cast<const sigset_t*>(mask));
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  posix_spawnattr_setflags(attributes, flags);
}

// Without /proc: a process of its own that replaces its image through the
// descriptor (execveat). Only async-signal-safe calls before the exec (SIGCHLD
// is at its default already); a failure is reported through the pipe, whose
// end closes on success.
pid_t fork_and_execute(char** argv, int* exec_error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *exec_error = errno;
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (const void* mask = original_signal_mask()) {
      pthread_sigmask(SIG_SETMASK, static_cast<const sigset_t*>(mask), nullptr);
    }
    keep_own_descriptor_across_exec();
    fexecve(own_executable_descriptor(), argv, environ);
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  *exec_error = pid < 0 ? errno : 0;
  close(report[1]);
  if (pid > 0) {
    ssize_t got;
    do {
      got = read(report[0], exec_error, sizeof *exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof *exec_error)) {
      waitpid(pid, nullptr, 0);
      pid = -1;
    } else {
      *exec_error = 0;
    }
  }
  close(report[0]);
  return pid;
}

}  // namespace

void keep_program_arguments(int count, char16_t** vector) {
  kept_argument_count = count;
  kept_arguments = vector;
}

// A vector of its own, as the system gives one: the caller may replace
// entries without touching the program's.
char16_t** get_program_arguments(int* count) {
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
Handle prepare_child_command(const char16_t*, char16_t* const* arguments, int count) {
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

Handle start_child_process(Handle prepared) {
  auto* command = static_cast<ChildCommand*>(prepared);
  int own_fd = own_executable_descriptor();
  if (own_fd < 0) {
    set_error_from_errno(EBADF);
    return nullptr;
  }
  // An inherited "ignore" for SIGCHLD would let the kernel discard the
  // child's status before it could be read.
  signal(SIGCHLD, SIG_DFL);
  // /proc/self/fd/N names, in the new process, the file open as N there: the
  // launcher's own, even when its path names another file by now.
  char image[64];
  snprintf(image, sizeof image, "/proc/self/fd/%d", own_fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  set_child_signals(&attributes);
  pid_t pid = 0;
  int error = posix_spawn(&pid, image, nullptr, &attributes, command->argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error == ENOENT && access("/proc/self/fd", X_OK) != 0) {
    pid = fork_and_execute(command->argv, &error);
  }
  if (error != 0) {
    set_error_from_errno(error);
    return nullptr;
  }
  return adopt_child(pid);
}

}  // namespace posix
