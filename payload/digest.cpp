/*
 * Checks the build record, the payload block and the entry-time table against their XXH64 digests
 * before use, and ends the process on any mismatch. payload_digest_matches hashes a small block in
 * one call and a larger one a stretch at a time, letting each hashed stretch leave memory, so that
 * checking a large payload does not keep all of it resident.
 */
#include "payload/digest.h"

#include "base/build_constants.h"
#include "base/fatal.h"
#include "payload/read_pages.h"
#include "platform/os.h"

bool payload_digest_matches(const unsigned char* block, uint64_t length, uint64_t digest) {
  // A block of at most one stretch is hashed in a single call, and none of its pages are
  // forgotten.
  if (length <= forget_stretch) {
    return ZSTD_XXH64(block, static_cast<size_t>(length), payload_digest_seed) == digest;
  }
  // A stretch at a time, each leaving memory once hashed.
  XXH64_state_s* state = ZSTD_XXH64_createState();
  if (state == nullptr) fatal_out_of_memory();
  ZSTD_XXH64_reset(state, payload_digest_seed);
  size_t forgotten = 0;
  for (uint64_t done = 0; done < length;) {
    uint64_t left = length - done;
    auto stretch = static_cast<size_t>(left < forget_stretch ? left : forget_stretch);
    ZSTD_XXH64_update(state, block + done, stretch);
    done += stretch;
    forget_read_input(block, static_cast<size_t>(done), &forgotten);
  }
  // The last stretch too: decoding starts again at the front.
  os::forget_read_pages(block + forgotten, block + length);
  bool matches = ZSTD_XXH64_digest(state) == digest;
  ZSTD_XXH64_freeState(state);
  return matches;
}

void check_build_record() {
  auto record_length = static_cast<size_t>(reinterpret_cast<uintptr_t>(onefile_build_record_end) -
                                           reinterpret_cast<uintptr_t>(onefile_build_record));
  // The stored length must equal the distance between the block's start and end addresses.
  uint64_t extent = reinterpret_cast<uintptr_t>(onefile_payload_end_address) -
                    reinterpret_cast<uintptr_t>(onefile_payload);
  if (!payload_digest_matches(onefile_build_record, record_length, onefile_build_digest) ||
      onefile_payload_length != extent ||
      !os::image_holds(onefile_payload, onefile_payload_end_address)) {
    fatal_decode_failed();
  }
}

void check_payload_digest() {
  // The time table is hashed as its stored bytes, eight per entry.
  auto times = reinterpret_cast<const unsigned char*>(onefile_entry_times);
  if (!payload_digest_matches(onefile_payload, onefile_payload_length, onefile_payload_digest) ||
      !payload_digest_matches(times, onefile_entry_time_count * sizeof(int64_t),
                              onefile_entry_times_digest)) {
    fatal_decode_failed();
  }
}
