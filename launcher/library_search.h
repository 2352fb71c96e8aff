// Carried libraries serve every load: on Linux the dynamic loader reads
// LD_LIBRARY_PATH once, when a process starts, and a module's RUNPATH serves
// only its own direct needs. The process that runs the application therefore
// starts with the extraction directory, and the library folders fixed at
// pack time, first in that variable; the user's own value follows them. The
// application itself sees the user's value again (and in
// VARNEK_ORIGINAL_LD_LIBRARY_PATH), so that the programs it starts find
// their own libraries. On Windows the extraction directory joins the search
// through AddDllDirectory, and nothing here applies.
#pragma once

// Parent: sets the variable for the child it is about to start.
void hand_over_library_search();

// In the process that runs the application, before the module loads: when
// it started with the search in place, the user's value is restored;
// otherwise the process runs its own file again (the same id, the given
// arguments) with the search set. Where that cannot be, it goes on with the
// module's own RUNPATH.
void take_library_search(char16_t** arguments, int count);
