// The argument count and wide argument vector of the process, as the start-up
// code parsed them from the command line; set once by the entry.
#pragma once

extern int argument_count;
extern char16_t** argument_vector;
