// Making the directories above the files being unpacked, with a cache of the
// directories known to exist so that the files of one directory cost one
// system call between them.
#pragma once

// True when the directory exists afterwards (made now, found, or cached).
bool ensure_directory(const char16_t* path);

// Makes every missing directory above the file path, nearest existing
// ancestor first; true when the file's directory exists afterwards.
bool ensure_parent_directories(const char16_t* file_path);
