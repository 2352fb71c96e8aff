// Expansion of path templates: text in which keys between braces ({TEMP},
// {PID}, {TIME_US}, {RANDOM}, ...) stand for values known only at run time.
#pragma once

#include <cstddef>

// Expands into output (capacity units, terminator counted). False when a key
// is unknown, a shell folder or the temp folder cannot be found, or literal
// text does not fit;
// output then holds what was expanded so far. A value that does not fit, or a
// hand-over variable in the wrong form, ends the process by silent abort.
bool expand_path_template(char16_t* output, const char16_t* path_template, size_t capacity);
