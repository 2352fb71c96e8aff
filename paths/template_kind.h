// What a path template names: a folder of its own for every run, or one
// folder that runs share and keep.
#pragma once

// True when the template holds a key whose value changes from run to run
// ({PID}, {TIME_US}, {RANDOM} or {TIME}, in any letter case): each run
// unpacks into a folder of its own and removes it. Any other template names
// a kept folder, unpacked once and used by every later run.
bool names_per_run_directory(const char16_t* path_template);

// True for a key the expander knows (the name between the braces).
bool is_known_template_key(const char16_t* key, const char16_t* end);
