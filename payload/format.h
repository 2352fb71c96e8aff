// The payload format: the contract between the packer, which writes it, and
// the launcher, which reads it.
//
// Block: the magic "KAY", one zstd frame holding the archive, and an 8-byte
// little-endian trailer that holds the trailer's own offset in the block.
//
// Archive: entry records one after another, then an empty name. A record is
// the name (UTF-16LE units closed by a 0 unit, "\" between levels, relative
// to the extraction directory), the size (64-bit little endian) and the
// contents. The first entry is the application module.
#pragma once

#include <cstddef>

inline constexpr char payload_magic[] = "KAY";
inline constexpr size_t payload_magic_length = 3;
inline constexpr size_t payload_trailer_length = 8;
// The launcher decodes one window of this many bytes at a time.
inline constexpr size_t payload_window_size = 0x20000;

inline constexpr char16_t archive_separator = u'\\';
// Units of a name, the terminator included.
inline constexpr size_t entry_name_capacity = 1024;
inline constexpr size_t entry_size_length = 8;
