// The archive inside the payload and the entry loop that unpacks it.
//
// Entry record: name (UTF-16LE units closed by a 0 unit, "\" between levels,
// relative to the extraction directory), size (64-bit little endian),
// contents. An empty name ends the archive. The first entry is the
// application module.
#pragma once

#include "launcher/role.h"
#include "paths/path_limits.h"

inline constexpr size_t entry_name_capacity = 1024;
inline constexpr size_t content_chunk_size = 0x8000;

// The entry being written, as the open-failure message names it.
extern char16_t target_path[path_capacity];
// The first entry's path; empty until the first name has been read.
extern char16_t application_module_path[path_capacity];

// Parent: writes every entry below the extraction directory and closes the
// reader at the end marker. Child: returns right after the first name, with
// the application module path set and the reader open.
void extract_archive(Role role);
