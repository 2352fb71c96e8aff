// Console events from signals: SIGINT is Ctrl-C, SIGQUIT Ctrl-Break, SIGHUP
// the console closing, SIGTERM shutdown. Once a handler is registered the
// signals are blocked in every thread and taken by a thread of their own,
// where the handlers run as the system would run them.
#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

struct ConsoleSignal {
  int signal_number;
  DWORD event_kind;
};

constexpr ConsoleSignal console_signals[] = {{SIGINT, CTRL_C_EVENT},
                                             {SIGQUIT, CTRL_BREAK_EVENT},
                                             {SIGHUP, CTRL_CLOSE_EVENT},
                                             {SIGTERM, CTRL_SHUTDOWN_EVENT}};

// Registered handlers in the order of registration; a process has a few.
constexpr size_t most_handlers = 16;
pthread_mutex_t handlers_lock = PTHREAD_MUTEX_INITIALIZER;
PHANDLER_ROUTINE handlers[most_handlers];
size_t handler_count = 0;
sigset_t taken_signals;
sigset_t mask_before_blocking;
bool mask_saved = false;
bool thread_started = false;

DWORD event_for(int signal_number) {
  for (const ConsoleSignal& entry : console_signals) {
    if (entry.signal_number == signal_number) return entry.event_kind;
  }
  return CTRL_C_EVENT;
}

bool run_handlers(DWORD event_kind) {
  PHANDLER_ROUTINE current[most_handlers];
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

// Lets the signal take its default course: the process ends by it.
void end_by_default(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

void* deliver_console_events(void*) {
  for (;;) {
    siginfo_t info{};
    int signal_number = sigwaitinfo(&taken_signals, &info);
    if (signal_number < 0) continue;
    // A console delivers its event to every process attached to it. A signal
    // that another process sent (kill) reached this process alone, so it is
    // passed on; one from the terminal reached the whole group already.
    if (info.si_code <= 0) signal_children(signal_number);
    if (!run_handlers(event_for(signal_number))) end_by_default(signal_number);
  }
  return nullptr;
}

bool start_event_thread() {
  sigemptyset(&taken_signals);
  for (const ConsoleSignal& entry : console_signals) {
    // A signal inherited as ignored (nohup, background jobs) stays ignored.
    struct sigaction current {};
    if (sigaction(entry.signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&taken_signals, entry.signal_number);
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

BOOL remove_handler(PHANDLER_ROUTINE handler) {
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

BOOL add_handler(PHANDLER_ROUTINE handler) {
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

void save_original_signal_mask() {
  if (mask_saved) return;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask_before_blocking);
  mask_saved = true;
}

const void* original_signal_mask() { return mask_saved ? &mask_before_blocking : nullptr; }

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr) {
    set_error_from_errno(ENOTSUP);
    return 0;
  }
  pthread_mutex_lock(&handlers_lock);
  BOOL result = add ? add_handler(handler) : remove_handler(handler);
  pthread_mutex_unlock(&handlers_lock);
  return result;
}

}  // namespace posix
