/*
 * Patches a linked x86-64 executable in place: it checks the MZ signature, the PE signature at the
 * offset stored at 0x3C, the machine and the PE32+ magic, then overwrites the file characteristics
 * and zeroes the header checksum.
 */
#include "packer/pe_image.h"

#include <cstdint>
#include <fstream>

#include "packer/pack_error.h"

namespace {

// Reads size bytes (at most 4) as a little-endian value; bytes that a short or failed read leaves
// out stay zero, so a truncated file fails the signature checks.
uint32_t read_value(std::fstream& file, std::streamoff at, int size) {
  unsigned char bytes[4] = {};
  file.seekg(at);
  file.read(reinterpret_cast<char*>(bytes), size);
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void write_value(std::fstream& file, std::streamoff at, uint32_t value, int size) {
  char bytes[4];
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  file.seekp(at);
  file.write(bytes, size);
}

}  // namespace

void finalize_pe_image(const std::filesystem::path& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) throw PackError("cannot open the linked executable " + path.string());
  std::streamoff header = read_value(file, 0x3C, 4);
  if (read_value(file, 0, 2) != 0x5A4D || read_value(file, header, 4) != 0x00004550) {
    throw PackError(path.string() + " is no PE image");
  }
  std::streamoff coff = header + 4;
  std::streamoff optional = coff + 20;
  if (read_value(file, coff, 2) != 0x8664 || read_value(file, optional, 2) != 0x20B) {
    throw PackError(path.string() + " is no PE32+ image for x86-64");
  }
  constexpr uint32_t executable_image = 0x2;
  constexpr uint32_t large_address_aware = 0x20;
  // Replaces the whole characteristics field, so any other flag the linker set there is dropped.
  write_value(file, coff + 18, executable_image | large_address_aware, 2);
  write_value(file, optional + 64, 0, 4);  // the header checksum
  if (!file.flush()) throw PackError("cannot write " + path.string());
}
