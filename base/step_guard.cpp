/*
 * Serializes guarded steps against clean-up with one mutex; a step entering after clean-up began
 * parks its thread forever.
 */
#include "base/step_guard.h"

#include "platform/os.h"

namespace {

os::Mutex cleanup_lock;
bool cleanup_begun = false;  // under the lock

}  // namespace

void initialize_cleanup_lock() {
  os::initialize_mutex(&cleanup_lock);
  cleanup_begun = false;
}

void lock_cleanup() { os::lock_mutex(&cleanup_lock); }
void unlock_cleanup() { os::unlock_mutex(&cleanup_lock); }

void begin_guarded_step() {
  lock_cleanup();
  // Returns holding the lock; end_guarded_step releases it.
  if (!cleanup_begun) return;
  unlock_cleanup();
  for (;;) os::sleep_ms(os::INFINITE);
}

void end_guarded_step() { unlock_cleanup(); }

void mark_cleanup_begun() { cleanup_begun = true; }
