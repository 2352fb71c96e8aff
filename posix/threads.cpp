// Worker threads and the conditions they wait on. A worker takes no signal:
// every signal stays with the thread that handles console events, and a
// fault in the worker's own code still ends the process.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

pthread_cond_t* condition_in(Condition* condition) {
  static_assert(sizeof(pthread_cond_t) <= sizeof(Condition::opaque));
  return reinterpret_cast<pthread_cond_t*>(condition->opaque);
}

struct Worker {
  pthread_t thread;
  ThreadRoutine routine;
  void* argument;
};

void* run_worker(void* worker) {
  auto* own = static_cast<Worker*>(worker);
  own->routine(own->argument);
  return nullptr;
}

}  // namespace

void initialize_condition(Condition* condition) {
  pthread_cond_init(new (condition->opaque) pthread_cond_t, nullptr);
}

void wait_condition(Condition* condition, Mutex* lock) {
  pthread_cond_wait(condition_in(condition), reinterpret_cast<pthread_mutex_t*>(lock->opaque));
}

void wake_all_waiting(Condition* condition) { pthread_cond_broadcast(condition_in(condition)); }

uint32_t count_usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 1 ? static_cast<uint32_t>(count) : 1;
}

Handle start_worker_thread(ThreadRoutine routine, void* argument) {
  auto* worker = static_cast<Worker*>(malloc(sizeof(Worker)));
  if (worker == nullptr) {
    set_error_from_errno(ENOMEM);
    return nullptr;
  }
  worker->routine = routine;
  worker->argument = argument;
  // The thread starts with every signal blocked; this thread's mask comes back.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  int result = pthread_create(&worker->thread, nullptr, run_worker, worker);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (result != 0) {
    free(worker);
    set_error_from_errno(result);
    return nullptr;
  }
  return worker;
}

void join_worker_thread(Handle worker) {
  auto* own = static_cast<Worker*>(worker);
  pthread_join(own->thread, nullptr);
  free(own);
}

}  // namespace posix
