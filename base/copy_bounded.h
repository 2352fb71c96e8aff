#pragma once

#include <cstddef>

// Copies source and its terminator into destination, which holds capacity
// units. Ends the process by silent abort when they do not fit. Copies
// forward one unit at a time, so the destination may lie before the source in
// the same buffer.
void copy_bounded(char16_t* destination, const char16_t* source, size_t capacity);
