// The directory this run unpacks into: expanded from the extraction template
// at start-up, made absolute, and not changed afterwards.
#pragma once

#include "base/limits.h"

inline constexpr char16_t extraction_template[] = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

extern char16_t extraction_directory[path_capacity];

// Replaces the expanded directory by its full path; a path that cannot be made
// absolute within the buffer ends the process by silent abort.
void make_extraction_directory_absolute();
