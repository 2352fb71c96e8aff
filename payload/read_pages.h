// A payload is read once, front to back: what lies behind the read position
// may leave memory as the reading goes on, a stretch at a time, so that a
// payload of any size is checked and decoded within the decoder's window.
#pragma once

#include <cstddef>

// Every this many bytes read, the pages behind go.
inline constexpr size_t forget_stretch = size_t{1} << 20;

// data[*forgotten, read) has been read: once it passes a stretch it leaves
// memory and *forgotten moves to read.
void forget_read_input(const unsigned char* data, size_t read, size_t* forgotten);
