// Making the directories above the files being unpacked, beneath the
// extraction directory's handle, with a cache of the directories known to
// exist so that the files of one directory cost one system call between them.
// Paths are relative to the extraction directory, in the system's form.
#pragma once

#include "platform/os.h"

// True when the directory exists afterwards (made now, found, or cached).
bool ensure_directory(os::Handle root, const char16_t* path);

// Makes every missing directory above the file path, nearest existing
// ancestor first; true when the file's directory exists afterwards.
bool ensure_parent_directories(os::Handle root, const char16_t* file_path);

// A new extraction directory: the folders known below the last one are not
// known below it.
void forget_known_directories();
