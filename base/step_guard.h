// The lock that the clean-up shares with the main thread's guarded steps.
//
// A guarded step (a write into the extraction directory, or starting the
// child together with publishing its handle) must be found by a clean-up
// either not begun or complete. Once a clean-up has begun, begin_guarded_step
// does not return: the directory is being removed and the process is about
// to end, so nothing may be written, and no child started, after the removal.
#pragma once

// Makes the lock ready, with no clean-up begun; first thing at start-up.
void initialize_cleanup_lock();
void lock_cleanup();
void unlock_cleanup();

void begin_guarded_step();
void end_guarded_step();

// Under the lock: a clean-up begins; no guarded step starts from now on.
void mark_cleanup_begun();
