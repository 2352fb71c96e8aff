#include "packer/loader_cache.h"

#include <cstring>

#include "packer/binary_file.h"

namespace fs = std::filesystem;

namespace {

// The format glibc has written since 2.32, alone or after the old one:
// a 48-byte header (magic and version, the entry count, the string table's
// size, flags, an extension offset) and 24-byte entries (flags, name and
// path as offsets from the header, the OS version, the hardware
// capabilities).
constexpr char new_magic[] = "glibc-ld.so.cache1.1";
constexpr char old_magic[] = "ld.so-1.7.0";
constexpr uint64_t new_header_size = 48, new_entry_size = 24, old_entry_size = 12;
// An ELF library of glibc's kind for x86-64's 64-bit ABI.
constexpr uint64_t x86_64_library = 0x0303;

bool has_magic(BinaryFile& file, uint64_t at, const char* magic) {
  return file.text(at, strlen(magic)) == magic;
}

}  // namespace

std::map<std::string, fs::path> read_loader_cache(const fs::path& path) {
  std::map<std::string, fs::path> libraries;
  BinaryFile file(path);
  if (!file.opened()) return libraries;
  uint64_t header = 0;
  if (has_magic(file, 0, old_magic)) {
    uint64_t old_count = file.value(12, 4);
    header = (16 + old_count * old_entry_size + 7) / 8 * 8;
  }
  if (!has_magic(file, header, new_magic)) return libraries;
  uint64_t count = file.value(header + 20, 4);
  for (uint64_t i = 0; i < count && !file.cut(); ++i) {
    uint64_t entry = header + new_header_size + i * new_entry_size;
    uint64_t flags = file.value(entry, 4);
    uint64_t hardware = file.value(entry + 16, 8);
    if (flags != x86_64_library || hardware != 0) continue;  // hwcaps variants are optional
    std::string name = file.text(header + file.value(entry + 4, 4), 4096);
    std::string library = file.text(header + file.value(entry + 8, 4), 4096);
    if (!name.empty() && !library.empty() && libraries.count(name) == 0) {
      libraries.emplace(name, library);
    }
  }
  if (file.cut()) libraries.clear();
  return libraries;
}
