// Removal of the extraction directory after the run, after a fatal error and
// on console events (Ctrl-C and Ctrl-Break before the child runs; console
// closed, logoff, shutdown), stopping the child first when it still runs.
#pragma once

#include <atomic>

#include "platform/os.h"

// Set once by the main thread when extraction begins; nothing is removed before.
extern std::atomic<bool> cleanup_armed;
// The running child, or null. Written by the main thread under the clean-up lock.
extern os::Handle child_process_handle;

inline constexpr uint32_t child_wait_ms = 5000;
// Windows ends a process about 5 s after a close, logoff or shutdown event:
// the clean-up must fit inside that grace period.
inline constexpr uint32_t child_wait_before_system_end_ms = 2500;
// A child that has to be ended never reports success.
inline constexpr uint32_t terminated_child_exit_code = 0xC000013A;
// How long a terminated child is given to end, and so to let go of its hold
// on the folder, before the clean-up looks whether the folder is free.
inline constexpr uint32_t terminated_child_wait_ms = 1000;

// Waits for a running child (at most child_wait milliseconds), ends it when it
// does not finish, then removes the extraction directory with bounded retries.
void clean_up(uint32_t child_wait = child_wait_ms);

// Removes the extraction directory, retrying a while when something holds
// one of its files open.
void remove_extraction_directory();

// Registered with the system in the parent. Ctrl-C and Ctrl-Break belong to
// the application: while a child runs they are left to it (handled, the
// launcher keeps waiting); before, they clean up and the default handling
// follows. Closing the console, logoff and shutdown clean up within the
// system's grace period and let the default handling follow.
bool console_control_handler(uint32_t event_kind);

// Parent: makes the extraction directory (the path it holds now), private
// to the user and never taken over from what already stands there, and hands
// it to the clean-up in the same step; yields the handle its entries are made
// beneath. A directory that cannot be made ends the process with the message
// that names it.
os::Handle create_extraction_directory();

// A fatal error of the parent once the directory exists: it goes before the
// process ends.
void remove_directory_after_failure();
