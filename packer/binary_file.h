// Little-endian fields of a file read at offsets, for the headers of ELF and
// PE files. A read past the end yields 0 (or an empty text) and marks the
// file as cut short, so that a reader can look at every field first and
// judge the file once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

class BinaryFile {
 public:
  explicit BinaryFile(const std::filesystem::path& path);
  bool opened() const { return static_cast<bool>(in_); }
  uint64_t size() const { return size_; }
  bool cut() const { return cut_; }

  uint64_t value(uint64_t at, int width);
  // The text closed by a 0 byte at the offset, at most limit bytes of it.
  std::string text(uint64_t at, size_t limit);

 private:
  bool read(uint64_t at, void* bytes, size_t length);

  std::ifstream in_;
  uint64_t size_ = 0;
  bool cut_ = false;
};

// A PE image's relative address as an offset in the file, through its
// section table; UINT64_MAX when no section holds it.
uint64_t pe_file_offset(BinaryFile& file, uint64_t section_table, uint64_t section_count,
                        uint64_t address);

// The machines a file may be built for, by name, for messages.
std::string elf_machine_name(uint64_t machine);
std::string pe_machine_name(uint64_t machine);
