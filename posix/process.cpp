// Processes: identity, opening by id, taking on a started child, waiting,
// exit codes and termination. Process handles are pidfds, so that several
// threads can wait on one and its status is taken exactly once. Where the
// kernel (before 5.3) or a tool such as valgrind offers no pidfds, a handle
// keeps the process id alone and waits by polling its status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace posix {
namespace {

// A pidfd, or -1 with errno ENOSYS where there are none.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int send_signal(const Object* handle, int signal_number) {
  if (handle->fd < 0) return kill(handle->pid, signal_number);
  return static_cast<int>(syscall(SYS_pidfd_send_signal, handle->fd, signal_number, nullptr, 0));
}

int wait_for_status(const Object* handle, siginfo_t* info, int options) {
  if (handle->fd < 0) return waitid(P_PID, static_cast<id_t>(handle->pid), info, options);
  return waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handle->fd), info, options);
}

// The signal that ended the last child collected, or 0.
int last_child_signal = 0;

pthread_mutex_t children_lock = PTHREAD_MUTEX_INITIALIZER;
pid_t* running_children;
size_t running_child_count;
size_t running_child_capacity;

// Holds a handle's lock for as long as it lives.
struct HandleLock {
  Object* handle;
  explicit HandleLock(Object* locked) : handle(locked) { pthread_mutex_lock(&handle->lock); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;
  ~HandleLock() { pthread_mutex_unlock(&handle->lock); }
};

int64_t now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the status of an ended child once; later calls read the kept value.
bool collect_status(Object* handle, bool* ended) {
  HandleLock guard(handle);
  if (!handle->reaped) {
    siginfo_t info{};
    if (wait_for_status(handle, &info, WEXITED | WNOHANG) != 0) {
      set_error_from_errno(errno);
      return false;
    }
    if (info.si_pid == 0) {
      *ended = false;
      return true;
    }
    handle->reaped = true;
    bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    handle->exit_code = signalled ? 128 + static_cast<uint32_t>(info.si_status)
                                  : static_cast<uint32_t>(info.si_status);
    if (signalled && handle->own_child) last_child_signal = info.si_status;
    forget_child(handle->pid);
  }
  *ended = true;
  return true;
}

// Without a pidfd: looks at the child's status, leaving it to be collected,
// every millisecond until it has ended or the deadline (-1: none) has passed.
uint32_t wait_by_polling(Object* handle, int64_t deadline) {
  for (;;) {
    {
      HandleLock guard(handle);
      if (handle->reaped) return WAIT_OBJECT_0;
      siginfo_t info{};
      if (wait_for_status(handle, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        set_error_from_errno(errno);
        return WAIT_FAILED;
      }
      if (info.si_pid != 0) return WAIT_OBJECT_0;
    }
    if (deadline >= 0 && now_ms() >= deadline) return WAIT_TIMEOUT;
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

bool remember_child(pid_t pid) {
  pthread_mutex_lock(&children_lock);
  bool kept = true;
  if (running_child_count == running_child_capacity) {
    size_t capacity = running_child_capacity == 0 ? 4 : 2 * running_child_capacity;
    void* grown = realloc(running_children, capacity * sizeof(pid_t));
    if (grown == nullptr) {
      kept = false;
    } else {
      running_children = static_cast<pid_t*>(grown);
      running_child_capacity = capacity;
    }
  }
  if (kept) running_children[running_child_count++] = pid;
  pthread_mutex_unlock(&children_lock);
  return kept;
}

void forget_child(pid_t pid) {
  pthread_mutex_lock(&children_lock);
  for (size_t i = 0; i < running_child_count; ++i) {
    if (running_children[i] == pid) {
      running_children[i] = running_children[--running_child_count];
      break;
    }
  }
  pthread_mutex_unlock(&children_lock);
}

void signal_children(int signal_number) {
  pthread_mutex_lock(&children_lock);
  for (size_t i = 0; i < running_child_count; ++i) kill(running_children[i], signal_number);
  pthread_mutex_unlock(&children_lock);
}

void end_as_child_ended(uint32_t exit_code) {
  if (last_child_signal != 0 && exit_code == 128 + static_cast<uint32_t>(last_child_signal)) {
    end_by_signal(last_child_signal);
  }
}

bool process_is_alive(Object* handle) { return send_signal(handle, 0) == 0 || errno == EPERM; }

uint32_t current_process_id() { return static_cast<uint32_t>(getpid()); }

Handle OpenProcess(uint32_t, bool, uint32_t process_id) {
  auto pid = static_cast<pid_t>(process_id);
  if (pid <= 0) {
    set_error_from_errno(EINVAL);
    return nullptr;
  }
  int fd = open_pidfd(pid);
  if (fd < 0 && (errno != ENOSYS || kill(pid, 0) != 0)) {
    set_error_from_errno(errno);
    return nullptr;
  }
  Object* handle = create_handle(HandleKind::process, fd);
  if (handle == nullptr) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  handle->pid = pid;
  handle->reaped = true;  // not a child of ours: nothing to collect
  return handle;
}

Handle adopt_child(pid_t pid) {
  int fd = open_pidfd(pid);  // our unreaped child: its pid cannot be reused yet
  int pidfd_error = fd < 0 ? errno : 0;
  Object* process = nullptr;
  bool made = fd >= 0 || pidfd_error == ENOSYS;
  if (!made) set_error_from_errno(pidfd_error);
  if (made) {
    process = create_handle(HandleKind::process, fd);
    made = process != nullptr;
  }
  if (made && !remember_child(pid)) {
    set_error_from_errno(ENOMEM);
    made = false;
  }
  if (!made) {
    if (process != nullptr) destroy_handle(process);
    if (fd >= 0) close(fd);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  process->pid = pid;
  process->own_child = true;
  return process;
}

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
  Object* handle = from_handle(object);
  if (handle == nullptr || handle->kind != HandleKind::process) {
    set_error_from_errno(EBADF);
    return WAIT_FAILED;
  }
  int64_t deadline = milliseconds == INFINITE ? -1 : now_ms() + milliseconds;
  if (handle->fd < 0) return wait_by_polling(handle, deadline);
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      int64_t left = deadline - now_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd entry{handle->fd, POLLIN, 0};
    int ready = poll(&entry, 1, timeout);
    if (ready > 0) return WAIT_OBJECT_0;
    if (ready == 0) return WAIT_TIMEOUT;
    if (errno != EINTR) {
      set_error_from_errno(errno);
      return WAIT_FAILED;
    }
  }
}

bool get_exit_code(Handle object, uint32_t* exit_code) {
  Object* handle = from_handle(object);
  if (handle == nullptr || handle->kind != HandleKind::process || !handle->own_child) {
    set_error_from_errno(EBADF);
    return 0;
  }
  bool ended = false;
  if (!collect_status(handle, &ended)) return 0;
  *exit_code = ended ? handle->exit_code : STILL_ACTIVE;
  return 1;
}

bool terminate_process(Handle object, uint32_t) {
  // The exit code cannot be chosen here: the process ends by SIGKILL and
  // reads back as 128 + 9.
  Object* handle = from_handle(object);
  if (handle == nullptr || handle->kind != HandleKind::process) {
    set_error_from_errno(EBADF);
    return 0;
  }
  if (send_signal(handle, SIGKILL) != 0) {
    set_error_from_errno(errno == ESRCH ? EACCES : errno);
    return 0;
  }
  return 1;
}

}  // namespace posix
