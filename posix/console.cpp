// Signals, the way a Linux program that runs another one passes them on.
// Once a console handler is registered, every signal that a process may catch
// and that was not inherited as ignored is blocked in every thread and taken
// by a thread of its own:
// - A signal that another process sent to the launcher alone (kill) goes on
//   to the running child; one from the terminal (Ctrl-C, Ctrl-\\, a window
//   resize) reached the child's process group already.
// - SIGINT is the console's Ctrl-C event and SIGQUIT its Ctrl-Break; every
//   other signal is an event of the same kind: the application's. The
//   handlers decide: while a child runs they leave it to the child and the
//   launcher keeps waiting, without a time limit; with no child (still
//   unpacking) they clean up and the signal takes its default course.
// - Signals whose default is to be ignored (SIGCONT, SIGURG, SIGWINCH) are
//   only passed on.
// - The fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS)
//   are taken as well: only one that a process sent waits here, since the
//   kernel delivers a fault of the launcher's own code at once, whatever the
//   mask, and it stays a crash.
// Not taken: SIGTSTP, SIGTTIN and SIGTTOU, which stop the launcher as they
// stop any job; SIGCHLD, which is its own.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

bool is_taken(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
      return false;
    default:
      return signal_number < 32 || (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
  }
}

bool is_ignored_by_default(int signal_number) {
  return signal_number == SIGCONT || signal_number == SIGURG || signal_number == SIGWINCH;
}

// Registered handlers in the order of registration; a process has a few.
constexpr size_t most_handlers = 16;
pthread_mutex_t handlers_lock = PTHREAD_MUTEX_INITIALIZER;
EventHandler handlers[most_handlers];
size_t handler_count = 0;
sigset_t taken_signals;
sigset_t mask_before_blocking;
bool mask_saved = false;
bool thread_started = false;

bool run_handlers(uint32_t event_kind) {
  EventHandler current[most_handlers];
  pthread_mutex_lock(&handlers_lock);
  size_t count = handler_count;
  for (size_t i = 0; i < count; ++i) current[i] = handlers[i];
  pthread_mutex_unlock(&handlers_lock);
  // The most recently registered handler runs first, as on Windows.
  for (size_t i = count; i > 0; --i) {
    if (current[i - 1](event_kind)) return true;
  }
  return false;
}

void* deliver_console_events(void*) {
  for (;;) {
    siginfo_t info{};
    int signal_number = sigwaitinfo(&taken_signals, &info);
    if (signal_number < 0) continue;
    // Sent by a process (kill, sigqueue): it reached this process alone.
    bool sent_by_process = info.si_code <= 0;
    if (is_ignored_by_default(signal_number)) {
      if (sent_by_process) signal_children(signal_number);
      continue;
    }
    uint32_t event = signal_number == SIGQUIT ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    if (run_handlers(event)) {
      // Left to the running child, which the handlers have seen.
      if (sent_by_process) signal_children(signal_number);
    } else {
      end_by_signal(signal_number);
    }
  }
  return nullptr;
}

bool start_event_thread() {
  sigemptyset(&taken_signals);
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (!is_taken(signal_number)) continue;
    // A signal inherited as ignored (nohup, background jobs) stays ignored.
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&taken_signals, signal_number);
  }
  save_original_signal_mask();
  if (pthread_sigmask(SIG_BLOCK, &taken_signals, nullptr) != 0) return false;
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int result = pthread_create(&thread, &attributes, deliver_console_events, nullptr);
  pthread_attr_destroy(&attributes);
  return result == 0;
}

bool remove_handler(EventHandler handler) {
  for (size_t i = 0; i < handler_count; ++i) {
    if (handlers[i] == handler) {
      for (size_t j = i + 1; j < handler_count; ++j) handlers[j - 1] = handlers[j];
      --handler_count;
      return 1;
    }
  }
  set_error_from_errno(EINVAL);
  return 0;
}

bool add_handler(EventHandler handler) {
  if (handler_count == most_handlers) {
    set_error_from_errno(ENOMEM);
    return 0;
  }
  if (!thread_started) {
    if (!start_event_thread()) {
      set_error_from_errno(errno);
      return 0;
    }
    thread_started = true;
  }
  handlers[handler_count++] = handler;
  return 1;
}

}  // namespace

void end_by_signal(int signal_number) {
  // The launcher reports nothing of its own by a core dump.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

void save_original_signal_mask() {
  if (mask_saved) return;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask_before_blocking);
  mask_saved = true;
}

const void* original_signal_mask() { return mask_saved ? &mask_before_blocking : nullptr; }

bool SetConsoleCtrlHandler(EventHandler handler, bool add) {
  if (handler == nullptr) {
    set_error_from_errno(ENOTSUP);
    return 0;
  }
  pthread_mutex_lock(&handlers_lock);
  bool result = add ? add_handler(handler) : remove_handler(handler);
  pthread_mutex_unlock(&handlers_lock);
  return result;
}

}  // namespace posix
