// Folders that earlier runs left behind: a launcher killed without a chance
// to clean up (an out-of-memory kill, a service manager's last resort) leaves
// its extraction directory. The next parent that starts in the same temp
// folder removes them.
#pragma once

#include <cstddef>

// Parent, before it makes its own directory: one read of the folder that
// holds the extraction directory; every entry named as a launcher names its
// directories ("onefile_" PID "_" 6 digits "_" 11 random characters) that
// nothing uses any more goes, by the same removal as after a run. Never a
// folder of a live run, nor one of another user.
void remove_abandoned_directories();

// The same in the folder given by its first length units.
void remove_abandoned_directories_in(const char16_t* folder, size_t length);
