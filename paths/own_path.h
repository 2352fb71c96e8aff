// The launcher's own executable path, in plain form (as the system reports it
// for the running module) and in resolved form (final path of the opened file,
// long-path prefix dropped, directory part shortened), each computed once.
#pragma once

#include <cstddef>

const char16_t* get_own_path(bool resolved);

// In place on a buffer of capacity units: the final path of the file the
// buffer names, or the buffer unchanged when it cannot be resolved.
void resolve_final_path(char16_t* path, size_t capacity);

// In place: the directory part in its short form, the last component kept.
void shorten_directory_part(char16_t* path, size_t capacity);
