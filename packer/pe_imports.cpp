/*
 * Tells whether a file is a PE image the launcher could load and which DLLs it needs: no result
 * without the MZ and PE signatures, only a machine name for other images, and for x86-64 PE32+ the
 * DLL names of the import and delay-import tables in order.
 */
#include "packer/pe_imports.h"

#include <cstdint>

#include "packer/binary_file.h"
#include "packer/pack_error.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t import_directory = 1, delay_import_directory = 13;
// Caps each table's walk at 65536 descriptors, for a table whose zero entry never comes.
constexpr uint64_t most_descriptors = 1 << 16;

}  // namespace

std::optional<PeImports> read_pe_imports(const fs::path& path, const std::string& name) {
  BinaryFile file(path);
  if (!file.opened()) throw PackError("cannot read '" + name + "'");
  if (file.value(0, 2) != 0x5A4D) return std::nullopt;  // "MZ"
  uint64_t coff = file.value(0x3C, 4) + 4;
  if (file.value(coff - 4, 4) != 0x00004550) return std::nullopt;  // "PE\0\0"
  PeImports result;
  uint64_t machine = file.value(coff, 2);
  uint64_t optional = coff + 20;
  if (machine != 0x8664 || file.value(optional, 2) != 0x20B) {
    result.machine =
        machine == 0x8664 ? std::string("x86-64, but not PE32+") : pe_machine_name(machine);
    return result;
  }
  result.loads_here = true;
  result.machine = "x86-64";
  uint64_t section_count = file.value(coff + 2, 2);
  // The section table follows the optional header, whose size is the 16-bit field at coff + 16.
  uint64_t section_table = optional + file.value(coff + 16, 2);
  uint64_t directory_count = file.value(optional + 108, 4);
  auto damaged = [&](const std::string& what) {
    return PackError("'" + name + "' is a damaged PE image: " + what);
  };
  // Import descriptors name their DLL at offset 12 (20 bytes each), delay
  // import descriptors at offset 4 (32 bytes each); a zero one ends each
  // table.
  for (auto [directory, size, name_at] :
       {std::tuple{import_directory, 20, 12}, std::tuple{delay_import_directory, 32, 4}}) {
    if (directory >= directory_count) continue;
    // Data directories start at optional + 112, 8 bytes each with the address first: the import
    // table's address is at optional + 120, the delay import table's at optional + 216.
    uint64_t address = file.value(optional + 112 + directory * 8, 4);
    if (address == 0) continue;
    uint64_t at = pe_file_offset(file, section_table, section_count, address);
    if (at == UINT64_MAX) throw damaged("its import table lies in no section");
    for (uint64_t i = 0; i < most_descriptors; ++i, at += static_cast<uint64_t>(size)) {
      uint64_t dll_name = file.value(at + static_cast<uint64_t>(name_at), 4);
      if (file.cut()) throw damaged("its import table ends early");
      if (dll_name == 0) break;
      uint64_t text = pe_file_offset(file, section_table, section_count, dll_name);
      if (text == UINT64_MAX) throw damaged("an imported DLL's name lies in no section");
      std::string dll = file.text(text, 260);
      if (file.cut() || dll.empty()) throw damaged("an imported DLL's name ends early");
      result.dlls.push_back(dll);
    }
  }
  // Reads not checked on the way, such as the section count and the directory count, are caught
  // here.
  if (file.cut()) throw damaged("its headers end early");
  return result;
}
