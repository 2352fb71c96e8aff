#pragma once

#include <cstddef>
#include <cstdint>

// Parent: starts the own executable again with the user's arguments (its own
// full path as argument 0), standard handles and environment, waits for it,
// removes the extraction directory and yields the child's exit code (1 when it
// cannot be read). A failed start ends the process with "couldn't launch child".
uint32_t launch_child();

// Builds the command line for arguments, each quoted by the Windows rules and
// separated by one blank, into line (capacity units); an argument that does
// not fit ends the process by silent abort.
void build_command_line(char16_t* line, size_t capacity, char16_t* const* arguments, int count);
