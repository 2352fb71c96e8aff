// Values fixed when the executable is linked: the payload block, the
// template of the folder it unpacks into, the module's name in the archive
// and the strings naming the maker, the product and its version. The packer generates
// the object that defines them.
#pragma once

#include <cstdint>

extern "C" {
// Payload magic, one zstd frame holding the archive, 8-byte trailer.
extern const unsigned char onefile_payload[];
// Where the linker placed the block's end: the block's real extent, which
// the stored length must match.
extern const unsigned char* const onefile_payload_end_address;
// The build record (the packer's packer/build_record.h): the values below,
// but for the entries' times, lie within it, and its XXH64 (seed 0) is
// stored beside it.
extern const unsigned char onefile_build_record[];
extern const unsigned char onefile_build_record_end[];
extern const uint64_t onefile_build_digest;
// Length of the whole block, magic and trailer included.
extern const uint64_t onefile_payload_length;
// XXH64 of the whole block (payload/digest.h).
extern const uint64_t onefile_payload_digest;
// Each entry's modification time, in archive order, as nanoseconds since
// 1970-01-01 UTC, and the XXH64 of the table as stored: the unpacked files
// keep the times they had when packed.
extern const int64_t onefile_entry_times[];
extern const uint64_t onefile_entry_time_count;
extern const uint64_t onefile_entry_times_digest;
// Each entry's size and name (as many as there are times), folder by
// folder: each folder's files stand together. The name as the archive holds it, each closed by a 0
// unit, the last closed at onefile_entry_names_end. Their digest lies in the build record: XXH64 of
// the names seeded with XXH64 (seed 0) of the sizes. A kept folder is verified against them at
// every start.
extern const uint64_t onefile_entry_sizes[];
extern const char16_t onefile_entry_names[];
extern const char16_t onefile_entry_names_end[];
extern const uint64_t onefile_entry_table_digest;
// The extraction template, expanded at start-up in both roles.
extern const char16_t onefile_extraction_template[];
// The first entry's name, as the archive holds it ("\\" between levels).
extern const char16_t onefile_module_name[];
extern const char16_t onefile_company[];
extern const char16_t onefile_product[];
extern const char16_t onefile_version[];
}
