// Writes the payload block: "KAY", the archive compressed as one zstd frame
// (no content size, no checksum), and an 8-byte little-endian trailer that
// holds the trailer's own offset. Streams: no file is held whole in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "packer/app_tree.h"

struct CompressionSettings {
  int level;
  int window_log;
  // The first window of the archive as raw blocks, so that a child, which
  // decodes only that window, copies instead of decoding (up to ~128 KiB
  // larger).
  bool raw_start = true;
  // The longest block the target's executable carries.
  uint64_t most_block_length = UINT64_MAX;
  // The compressor's worker threads; 0: one per processor. The bytes are
  // the same for any number.
  unsigned threads = 0;
};

// The longest payload block a Windows executable carries: the launcher's
// code reaches its data, which the linker places after the block, through
// 32-bit relative addresses. On Linux the block is the executable's last
// part and may be of any size.
inline constexpr uint64_t max_windows_block_length = (uint64_t{1} << 31) - (uint64_t{16} << 20);

// The archive stream's length: records, names in UTF-16, the end marker.
uint64_t archive_size(const std::vector<AppFile>& files);

// The smallest window that covers the whole archive: 2^10 to 2^27.
int covering_window_log(uint64_t archive_bytes);

// The digest the launcher checks the block against (payload/digest.h), read
// from the block written at path. Throws PackError.
uint64_t payload_block_digest(const std::filesystem::path& block);
// The digest of the entries' times as the launcher holds them: 64-bit
// little endian each.
uint64_t entry_times_digest(const std::vector<int64_t>& times);

// progress(bytes_read, bytes_total) is called now and then. Returns the
// block's length. Throws PackError.
uint64_t write_payload_block(const std::vector<AppFile>& files, const CompressionSettings& settings,
                             const std::filesystem::path& output,
                             const std::function<void(uint64_t, uint64_t)>& progress);
