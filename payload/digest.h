// The payload block's digest: XXH64 (seed 0) of the whole block, magic,
// frame and trailer. The packer stores it beside the block, outside the
// block's format; the parent checks it before it unpacks anything, so that a
// damaged executable never runs with damaged files. The entries' times have
// a digest of their own, XXH64 (seed 0) of the table as stored (64-bit
// little endian each), checked with the block's.
//
// zstd carries xxHash under its own prefix; both the launcher's zstd (the
// static library on Linux, the sources on Windows) and the packer's have it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
unsigned long long ZSTD_XXH64(const void* input, size_t length, unsigned long long seed);

struct XXH64_state_s;
XXH64_state_s* ZSTD_XXH64_createState(void);
int ZSTD_XXH64_freeState(XXH64_state_s* state);
int ZSTD_XXH64_reset(XXH64_state_s* state, unsigned long long seed);
int ZSTD_XXH64_update(XXH64_state_s* state, const void* input, size_t length);
unsigned long long ZSTD_XXH64_digest(const XXH64_state_s* state);
}

inline constexpr unsigned long long payload_digest_seed = 0;

// Every start, before anything of the build is read: the build record
// against its digest, the stored length against the block's real extent,
// and the executable's file against that extent (a file cut short). Any
// mismatch ends the process with "Error, couldn't decode attached data.".
void check_build_record();

// Parent: the block the executable carries against its digest; a mismatch
// ends the process with "Error, couldn't decode attached data.".
void check_payload_digest();

// The same for any block (or table) and digest.
bool payload_digest_matches(const unsigned char* block, uint64_t length, uint64_t digest);
