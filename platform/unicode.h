// UTF-16 <-> UTF-8 conversion for the places where the core's UTF-16 text
// meets byte-oriented text: file names and the environment on POSIX, and
// messages written to the standard streams.
//
// Any byte string survives the trip to UTF-16 and back: a byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, which turns
// back into that byte. Other lone surrogates are written in the three-byte
// form.
#pragma once

#include <cstddef>

// Writes at most capacity - 1 bytes and a terminator (nothing when capacity is
// 0). Returns the length of the whole conversion without the terminator, so a
// result >= capacity means the output was cut short.
size_t convert_utf16_to_utf8(const char16_t* text, char* output, size_t capacity);

// Writes at most capacity - 1 units and a terminator. Returns the length of
// the whole conversion in units without the terminator.
size_t convert_utf8_to_utf16(const char* text, char16_t* output, size_t capacity);
