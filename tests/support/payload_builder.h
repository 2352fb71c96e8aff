// Builds archives and payload blocks the way the packer lays them out, for
// tests that need exact control over their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct ArchiveEntry {
  std::u16string name;
  Bytes contents;
};

// Records (name, 0 unit, size, contents) and the end marker.
Bytes make_archive(const std::vector<ArchiveEntry>& entries, bool with_end_marker = true);

// One zstd frame without content size or checksum, with the given window.
Bytes compress_frame(const Bytes& data, int window_log = 27, int level = 3);

// "KAY" + frame + 8-byte trailer holding the trailer's offset.
Bytes make_payload_block(const Bytes& frame);

Bytes bytes_of(const std::string& text);

// Puts block in place of the block a packed executable's image carries at
// start (length bytes, the rest of that room zeros) and the digest the
// launcher checks to match it (the block's and the build record's): the launcher
// then reads the crafted block.
void replace_payload_block(std::string& image, size_t start, size_t length, const Bytes& block);
