// Reading, setting and removing environment variables, and the names of the
// hand-over variables through which parent, child and application agree.
#pragma once

// The parent's process id; names the process whose child this is.
inline constexpr char parent_marker_variable[] = "VARNEK_ONEFILE_PARENT";
inline constexpr char start_time_variable[] = "VARNEK_ONEFILE_START";
inline constexpr char time_us_variable[] = "VARNEK_ONEFILE_TIME_US";
inline constexpr char random_variable[] = "VARNEK_ONEFILE_RANDOM";
// For the application only: the folder of the launcher's executable and the
// program name as the user typed it.
inline constexpr char own_directory_variable[] = "VARNEK_ONEFILE_DIRECTORY";
inline constexpr char original_argv0_variable[] = "VARNEK_ORIGINAL_ARGV0";
// Linux: the user's LD_LIBRARY_PATH, which the launcher's search went before.
inline constexpr char original_library_search_variable[] = "VARNEK_ORIGINAL_LD_LIBRARY_PATH";

// A heap copy of the value (never released), or null when the variable is
// missing, empty, longer than 32767 units or cannot be copied.
char16_t* env_get_wide(const char16_t* name);
char16_t* env_get(const char* name);
void env_set(const char* name, const char16_t* value);
void env_unset(const char* name);
