// The non-returning failure reporters. Each writes one fixed message and ends
// the process: exit code 2, or an immediate abort that runs no exit functions
// and flushes nothing. Before the end the fatal clean-up runs
// (base/fatal_cleanup.h): the parent's extraction directory goes.
#pragma once

#include "platform/os.h"

// Form A: the message and a newline on standard output, exit code 2.
[[noreturn]] void fatal_error(const char* message);

// Not fatal: the run's folder stays because something is mounted inside it.
void report_left_mounted(const char16_t* path);
// A kept folder found damaged was unpacked again: one line on standard
// error, and the run goes on.
void report_repaired(const char16_t* path);
// Form B: "<message> ([Error <code>] <system text>)" on standard error, exit code 2.
[[noreturn]] void fatal_error_with_code(const char* message, uint32_t code);
void print_error_with_code(const char* message, uint32_t code);
// Form C: names the path that could not be made, exit code 2.
[[noreturn]] void fatal_open_failed(const char16_t* path);
// Form D: names the template that did not expand, then a silent abort.
[[noreturn]] void fatal_expand_failed(const char16_t* path_template);
// Form E: no message.
[[noreturn]] void silent_abort();

// Form B with the code of the write that failed.
[[noreturn]] void fatal_unpack_failed(uint32_t code);
[[noreturn]] void fatal_decode_failed();
[[noreturn]] void fatal_header_missing();
[[noreturn]] void fatal_out_of_memory();
[[noreturn]] void fatal_launch_failed(uint32_t code);
