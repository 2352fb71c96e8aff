// The build record: what the packer fixes at link time that a run reads,
// besides the payload block itself and the entries' times, as one run of
// bytes whose digest the executable carries beside it. The launcher checks
// it at every start, before it reads any of it.
//
// Layout (little endian): the block's length, the block's digest, the count
// of entries (of times, sizes and names alike), the times' digest and the
// entry table's digest (8 bytes each), whether libraries are carried (1
// byte), a 0 byte, then UTF-16 strings each closed by a 0 unit:
// the extraction template, the module's name, the library folders (the list
// closed by an empty string), the company, the product and the version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "packer/app_tree.h"
#include "packer/executable_link.h"

struct BuildRecord {
  std::string bytes;
  // Each symbol the launcher reads, with its offset in the record.
  std::vector<std::pair<std::string, size_t>> symbols;
  uint64_t digest = 0;
};

BuildRecord make_build_record(uint64_t block_length, uint64_t block_digest, const EntryTimes& times,
                              const EntryTable& entries, const BuildStrings& strings);

// The entry table's digest, as EntryTable describes it.
uint64_t entry_table_digest(const EntryTable& entries);

// The files' sizes and names, folder by folder (each folder's files
// together, whatever the archive's order), with their digest: a start that
// verifies a kept folder then opens each folder once.
EntryTable make_entry_table(const std::vector<AppFile>& files);

// UTF-16LE bytes of the text and its closing 0 unit.
std::string closed_units(const std::u16string& text);
