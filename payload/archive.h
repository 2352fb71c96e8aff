// The entry loop that unpacks the archive (its format: payload/format.h).
#pragma once

#include "base/limits.h"
#include "base/role.h"
#include "platform/os.h"

// The first entry's path; empty until the first name has been read.
extern char16_t application_module_path[path_capacity];

// Parent: writes every entry beneath root, the handle of the extraction
// directory, and closes the reader at the end marker. Child (root unused):
// returns right after the first name, with the application module path set
// and the reader open.
void extract_archive(Role role, os::Handle root);
