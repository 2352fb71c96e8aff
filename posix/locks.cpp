/*
 * Keeps a recursive pthread mutex inside the opaque bytes of a Mutex: initialize_mutex builds it
 * there once, and lock_mutex and unlock_mutex must come after it, reading the same bytes back.
 */
#include <pthread.h>

#include <new>

#include "posix/system_call_table.h"

namespace posix {
namespace {

pthread_mutex_t* mutex_in(Mutex* lock) {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(Mutex::opaque));
  return reinterpret_cast<pthread_mutex_t*>(lock->opaque);
}

}  // namespace

void initialize_mutex(Mutex* lock) {
  // Recursive, as a Windows critical section is.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (lock->opaque) pthread_mutex_t, &attributes);
  // Destroying the attributes once the mutex is initialized leaves that mutex unaffected.
  pthread_mutexattr_destroy(&attributes);
}

void lock_mutex(Mutex* lock) { pthread_mutex_lock(mutex_in(lock)); }

void unlock_mutex(Mutex* lock) { pthread_mutex_unlock(mutex_in(lock)); }

}  // namespace posix
