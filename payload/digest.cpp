#include "payload/digest.h"

#include "base/build_constants.h"
#include "base/fatal.h"

bool payload_digest_matches(const unsigned char* block, uint64_t length, uint64_t digest) {
  return ZSTD_XXH64(block, static_cast<size_t>(length), payload_digest_seed) == digest;
}

void check_payload_digest() {
  if (!payload_digest_matches(onefile_payload, onefile_payload_length, onefile_payload_digest)) {
    fatal_decode_failed();
  }
}
