/*
 * Serialises the entry table and the build record the packer stores. closed_units writes UTF-16
 * text little-endian with a closing 0 unit, and make_entry_table orders the files and digests
 * them. make_build_record lays out fixed fields and strings, noting each field's offset under its
 * symbol name.
 */
#include "packer/build_record.h"

#include <algorithm>
#include <numeric>

#include "payload/digest.h"
#include "platform/unicode.h"

namespace {

void put_u64(std::string& bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put_units(std::string& bytes, const std::u16string& text) { bytes += closed_units(text); }

std::u16string wide(const std::string& text) {
  size_t length = convert_utf8_to_utf16(text.c_str(), nullptr, 0);
  std::u16string result(length, u'\0');
  convert_utf8_to_utf16(text.c_str(), result.data(), length + 1);
  return result;
}

}  // namespace

// u"A" gives the bytes 41 00 00 00.
std::string closed_units(const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xff);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes + std::string(2, '\0');
}

// The sizes' digest seeds the names' digest, so a change in either list changes the result.
uint64_t entry_table_digest(const EntryTable& entries) {
  std::string sizes;
  for (uint64_t size : entries.sizes) put_u64(sizes, size);
  std::string names;
  for (const std::u16string& name : entries.names) names += closed_units(name);
  return ZSTD_XXH64(names.data(), names.size(),
                    ZSTD_XXH64(sizes.data(), sizes.size(), payload_digest_seed));
}

EntryTable make_entry_table(const std::vector<AppFile>& files) {
  auto folder_of = [](const std::u16string& name) {
    size_t last = name.rfind(u'\\');
    return last == std::u16string::npos ? std::u16string() : name.substr(0, last);
  };
  std::vector<size_t> order(files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The sort is stable and by folder only, so files keep their collected order within a folder,
  // and top-level files (folder "") come first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return folder_of(files[a].name) < folder_of(files[b].name);
  });
  EntryTable entries;
  for (size_t index : order) {
    entries.sizes.push_back(files[index].size);
    entries.names.push_back(files[index].name);
  }
  entries.digest = entry_table_digest(entries);
  return entries;
}

BuildRecord make_build_record(uint64_t block_length, uint64_t block_digest, const EntryTimes& times,
                              const EntryTable& entries, const BuildStrings& strings) {
  BuildRecord record;
  std::string& bytes = record.bytes;
  // Each symbol gets the offset its field starts at. The payload length is at 0, its digest at 8,
  // the time count at 16, the times digest at 24, the table digest at 32 and the extraction
  // template at 40. Later strings follow by their lengths.
  auto mark = [&record, &bytes](const char* symbol) {
    record.symbols.emplace_back(symbol, bytes.size());
  };
  mark("onefile_payload_length");
  put_u64(bytes, block_length);
  mark("onefile_payload_digest");
  put_u64(bytes, block_digest);
  mark("onefile_entry_time_count");
  put_u64(bytes, times.times.size());
  mark("onefile_entry_times_digest");
  put_u64(bytes, times.digest);
  mark("onefile_entry_table_digest");
  put_u64(bytes, entries.digest);
  mark("onefile_extraction_template");
  put_units(bytes, wide(strings.extraction_template));
  mark("onefile_module_name");
  put_units(bytes, strings.module_name);
  mark("onefile_company");
  put_units(bytes, wide(strings.company));
  mark("onefile_product");
  put_units(bytes, wide(strings.product));
  mark("onefile_version");
  put_units(bytes, wide(strings.version));
  // The digest covers every byte laid out above, strings included.
  record.digest = ZSTD_XXH64(bytes.data(), bytes.size(), payload_digest_seed);
  return record;
}
