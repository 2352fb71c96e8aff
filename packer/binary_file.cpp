/*
 * Reads fixed-width little-endian fields and 0-closed text from a file at given offsets, checking
 * bounds against the size taken at opening. Also maps PE relative addresses to file offsets and
 * machine codes to names for messages.
 */
#include "packer/binary_file.h"

#include <cstdio>

BinaryFile::BinaryFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {
  if (in_) {
    in_.seekg(0, std::ios::end);
    size_ = static_cast<uint64_t>(in_.tellg());
  }
}

// width runs from 1 to 8 bytes; a read that fails leaves 0.
uint64_t BinaryFile::value(uint64_t at, int width) {
  unsigned char bytes[8] = {};
  if (!read(at, bytes, static_cast<size_t>(width))) return 0;
  uint64_t result = 0;
  for (int i = width - 1; i >= 0; --i) result = (result << 8) | bytes[i];
  return result;
}

std::string BinaryFile::text(uint64_t at, size_t limit) {
  std::string result;
  for (; result.size() < limit; ++at) {
    char unit = 0;
    if (!read(at, &unit, 1) || unit == 0) break;
    result += unit;
  }
  return result;
}

// at > size_ is tested first so that size_ - at cannot wrap. clear() resets the end-of-file state
// an earlier read left before seeking.
bool BinaryFile::read(uint64_t at, void* bytes, size_t length) {
  if (at > size_ || length > size_ - at) {
    cut_ = true;
    return false;
  }
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(at));
  in_.read(static_cast<char*>(bytes), static_cast<std::streamsize>(length));
  return static_cast<bool>(in_);
}

// Section headers are 40 bytes, with the virtual address at 12, the raw size at 16 and the raw
// offset at 20. A section at 0x1000 holding 0x200 bytes stored at 0x400 maps 0x1010 to 0x410.
uint64_t pe_file_offset(BinaryFile& file, uint64_t section_table, uint64_t section_count,
                        uint64_t address) {
  for (uint64_t i = 0; i < section_count && !file.cut(); ++i) {
    uint64_t section = section_table + i * 40;
    uint64_t start = file.value(section + 12, 4);
    uint64_t raw_size = file.value(section + 16, 4);
    if (address >= start && address < start + raw_size) {
      return file.value(section + 20, 4) + (address - start);
    }
  }
  return UINT64_MAX;
}

std::string elf_machine_name(uint64_t machine) {
  switch (machine) {
    case 3:
      return "x86 (32-bit)";
    case 40:
      return "ARM (32-bit)";
    case 183:
      return "ARM64";
    case 243:
      return "RISC-V";
    default:
      return "machine " + std::to_string(machine);
  }
}

std::string pe_machine_name(uint64_t machine) {
  switch (machine) {
    case 0x14C:
      return "x86 (32-bit)";
    case 0x1C4:
      return "ARM (32-bit)";
    case 0xAA64:
      return "ARM64";
    default: {
      char hex[16];
      snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(machine));
      return std::string("machine ") + hex;
    }
  }
}
