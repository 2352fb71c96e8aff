// Worker threads and the conditions they wait on: forwarded to kernel32.
// Console events come on threads the system starts; a worker never sees them.
#include <cstdlib>

#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

// Views the opaque bytes of an os::Condition as the system's condition variable; the assertion
// stops the build if those bytes are too few.
CONDITION_VARIABLE* condition_in(os::Condition* condition) {
  static_assert(sizeof(::CONDITION_VARIABLE) <= sizeof(condition->opaque));
  return reinterpret_cast<::CONDITION_VARIABLE*>(condition->opaque);
}

// The os::Handle a started worker is known by: allocated in start_worker_thread, freed in
// join_worker_thread.
struct Worker {
  HANDLE thread;
  os::ThreadRoutine routine;
  void* argument;
};

DWORD WINAPI run_worker(void* worker) {
  auto* own = static_cast<Worker*>(worker);
  own->routine(own->argument);
  return 0;
}

}  // namespace

void initialize_condition(os::Condition* condition) {
  ::InitializeConditionVariable(condition_in(condition));
}

// lock must be held, as set up by initialize_mutex; the wait releases it and takes it again before
// returning, with no timeout.
void wait_condition(os::Condition* condition, os::Mutex* lock) {
  ::SleepConditionVariableCS(condition_in(condition),
                             reinterpret_cast<::CRITICAL_SECTION*>(lock->opaque), INFINITE);
}

void wake_all_waiting(os::Condition* condition) {
  ::WakeAllConditionVariable(condition_in(condition));
}

uint32_t count_usable_processors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  uint32_t count = 0;
  // Each step clears the lowest set bit: mask 0b1011 becomes 0b1010, 0b1000, 0, counting 3.
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count > 1 ? count : 1;
}

os::Handle start_worker_thread(os::ThreadRoutine routine, void* argument) {
  auto* worker = static_cast<Worker*>(malloc(sizeof(Worker)));
  if (worker == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  worker->routine = routine;
  worker->argument = argument;
  // run_worker reads only routine and argument, so thread may be stored after the thread starts.
  worker->thread = ::CreateThread(nullptr, 0, run_worker, worker, 0, nullptr);
  if (worker->thread == nullptr) {
    // Read before free so the code set afterwards is CreateThread's.
    DWORD code = ::GetLastError();
    free(worker);
    ::SetLastError(code);
    return nullptr;
  }
  return worker;
}

void join_worker_thread(os::Handle worker) {
  auto* own = static_cast<Worker*>(worker);
  ::WaitForSingleObject(own->thread, INFINITE);
  ::CloseHandle(own->thread);
  free(own);
}

}  // namespace windows_backend
