/*
 * Checks at pack time that the module file is one the target's launcher can load. format_of sniffs
 * the magic bytes, then inspect_elf or inspect_pe walk the headers through BinaryFile to learn
 * whether the file is a program or a library and whether it exports a visible run_code.
 * check_application_module turns each finding into a PackError with a hint, and checks file.cut()
 * after each inspection so that a truncated file is reported as truncated rather than as a wrong
 * finding. read_file_start and is_elf_file read leading bytes with a plain stream.
 */
#include "packer/module_check.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "packer/binary_file.h"
#include "packer/pack_error.h"

namespace fs = std::filesystem;

namespace {

constexpr char run_code_name[] = "run_code";

enum class Format { elf, pe, other };

// The magic constants match only if value() reads little-endian: bytes 7F 45 4C 46 read as
// 0x464C457F.
Format format_of(BinaryFile& file) {
  if (file.value(0, 4) == 0x464C457F) return Format::elf;  // "\x7F" "ELF"
  if (file.value(0, 2) == 0x5A4D) {                        // "MZ"
    // The PE signature sits at the offset stored at 0x3C; an MZ file without "PE\0\0" there counts
    // as other.
    uint64_t header = file.value(0x3C, 4);
    if (file.value(header, 4) == 0x00004550) return Format::pe;  // "PE\0\0"
  }
  return Format::other;
}

// ELF64, little endian. What is looked at: the type, the machine, the
// dynamic section's flags (a position-independent program is ET_DYN too) and
// the dynamic symbol table.
struct ElfFindings {
  // Set from an e_type of ET_EXEC, or from the DF_1_PIE flag found in the dynamic section.
  bool program = false;
  bool exports_run_code = false;
  // False when there is no section table, which makes the caller skip the run_code check.
  bool has_sections = false;
};

ElfFindings inspect_elf(BinaryFile& file, const std::string& name) {
  // e_ident bytes 4 and 5: class 2 is 64-bit, data 1 is little-endian.
  if (file.value(4, 1) != 2 || file.value(5, 1) != 1) {
    throw PackError("module '" + name +
                    "' is a 32-bit or big-endian ELF file; the launcher loads " +
                    "64-bit x86-64 shared objects");
  }
  uint64_t machine = file.value(18, 2);
  // 62 is the x86-64 machine value at offset 18.
  if (machine != 62) {
    throw PackError("module '" + name + "' is built for " + elf_machine_name(machine) +
                    "; the launcher loads x86-64 shared objects");
  }
  ElfFindings findings;
  constexpr uint64_t executable_type = 2;
  findings.program = file.value(16, 2) == executable_type;
  // e_shoff, e_shentsize and e_shnum of the ELF64 header.
  uint64_t sections = file.value(40, 8);
  uint64_t section_size = file.value(58, 2);
  uint64_t section_count = file.value(60, 2);
  // An entry size under 64 cannot hold an Elf64_Shdr, so such a table is treated like a missing
  // one.
  if (sections == 0 || section_size < 64) return findings;
  findings.has_sections = true;
  // Stops as soon as a read went past the file's end; the caller then reports the cut.
  for (uint64_t i = 0; i < section_count && !file.cut(); ++i) {
    // For example, a table at 0x1000 with 64-byte entries puts entry 3 at 0x10C0.
    uint64_t section = sections + i * section_size;
    // sh_type, sh_offset and sh_size of the section header.
    uint64_t type = file.value(section + 4, 4);
    uint64_t offset = file.value(section + 24, 8);
    uint64_t size = file.value(section + 32, 8);
    constexpr uint64_t dynamic_type = 6, dynamic_symbols_type = 11;
    if (type == dynamic_type) {
      constexpr uint64_t flags_1 = 0x6FFFFFFB, position_independent_program = 0x08000000;
      // Each dynamic entry is 16 bytes, tag then value. A position-independent program is ET_DYN
      // like a shared object, so only DT_FLAGS_1 with DF_1_PIE tells them apart.
      for (uint64_t at = offset; at + 16 <= offset + size && !file.cut(); at += 16) {
        if (file.value(at, 8) == flags_1 && (file.value(at + 8, 8) & position_independent_program))
          findings.program = true;
      }
    } else if (type == dynamic_symbols_type) {
      // sh_link (offset 40) is the index of the symbol table's string table; its header lies at
      // that index in the same table.
      uint64_t strings = sections + file.value(section + 40, 4) * section_size;
      uint64_t strings_offset = file.value(strings + 24, 8);
      // Elf64_Sym entries are 24 bytes: st_name at 0, st_info at 4, st_other at 5, st_shndx at 6.
      for (uint64_t at = offset; at + 24 <= offset + size && !file.cut(); at += 24) {
        // High nibble of st_info: 1 global, 2 weak, 10 GNU unique are accepted.
        uint64_t binding = file.value(at + 4, 1) >> 4;
        uint64_t visibility = file.value(at + 5, 1) & 3;
        // A section index of 0 (SHN_UNDEF) is an import, not a definition.
        bool defined = file.value(at + 6, 2) != 0;
        bool visible =
            (binding == 1 || binding == 2 || binding == 10) && (visibility == 0 || visibility == 3);
        if (defined && visible &&
            file.text(strings_offset + file.value(at, 4), sizeof run_code_name) == run_code_name) {
          findings.exports_run_code = true;
        }
      }
    }
  }
  return findings;
}

struct PeFindings {
  bool dll = false;
  bool exports_run_code = false;
};

PeFindings inspect_pe(BinaryFile& file, const std::string& name) {
  // The COFF header follows the 4-byte signature, and the optional header follows the 20-byte COFF
  // header.
  uint64_t coff = file.value(0x3C, 4) + 4;
  uint64_t machine = file.value(coff, 2);
  uint64_t optional = coff + 20;
  // 0x20B is the optional header magic of PE32+, as the message's wording shows.
  if (machine != 0x8664 || file.value(optional, 2) != 0x20B) {
    throw PackError(
        "module '" + name + "' is a DLL for " +
        (machine == 0x8664 ? std::string("x86-64 but not PE32+") : pe_machine_name(machine)) +
        "; the Windows launcher loads 64-bit x86-64 DLLs");
  }
  PeFindings findings;
  constexpr uint64_t dll_flag = 0x2000;
  // Characteristics at COFF offset 18; the flag marks a DLL, so an .exe leaves dll false.
  findings.dll = (file.value(coff + 18, 2) & dll_flag) != 0;
  // In a PE32+ optional header, offset 108 holds the count of data directories and 112 the export
  // table's RVA, the first directory.
  uint64_t directories = file.value(optional + 108, 4);
  if (directories == 0) return findings;
  uint64_t export_rva = file.value(optional + 112, 4);
  if (export_rva == 0) return findings;
  uint64_t section_count = file.value(coff + 2, 2);
  // SizeOfOptionalHeader (COFF offset 16) gives where the section table begins.
  uint64_t section_table = optional + file.value(coff + 16, 2);
  auto file_offset = [&](uint64_t rva) {
    return pe_file_offset(file, section_table, section_count, rva);
  };
  // The result is compared with UINT64_MAX, which the code treats as an RVA that maps to no file
  // position.
  uint64_t exports = file_offset(export_rva);
  if (exports == UINT64_MAX) return findings;
  // NumberOfNames and AddressOfNames of the export directory; the latter is an array of 4-byte
  // RVAs, each mapped separately.
  uint64_t name_count = file.value(exports + 24, 4);
  uint64_t names = file_offset(file.value(exports + 32, 4));
  for (uint64_t i = 0; names != UINT64_MAX && i < name_count && !file.cut(); ++i) {
    uint64_t at = file_offset(file.value(names + 4 * i, 4));
    if (at != UINT64_MAX && file.text(at, sizeof run_code_name) == run_code_name) {
      findings.exports_run_code = true;
      break;
    }
  }
  return findings;
}

void throw_missing_run_code(const std::string& name) {
  throw PackError("module '" + name +
                  "' does not export run_code (declare it as onefile/onefile.h does, "
                  "extern \"C\" with ONEFILE_EXPORT)");
}

}  // namespace

// A file that is missing or unreadable yields an empty string, because gcount() is then 0.
std::string read_file_start(const fs::path& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool is_elf_file(const fs::path& path) {
  return read_file_start(path, 4) == std::string(
                                         "\x7F"
                                         "ELF");
}

// Format errors come first, then the target-specific inspection, then the cut check, then the
// findings.
void check_application_module(const fs::path& module, const std::string& name, os::System target) {
  BinaryFile file(module);
  if (!file.opened()) throw PackError("cannot read module '" + name + "'");
  Format format = format_of(file);
  if (target == os::System::linux) {
    // The Windows DLL case gets its own message before the general non-ELF one, pointing at
    // --target windows.
    if (format == Format::pe) {
      throw PackError("module '" + name +
                      "' is a Windows DLL; for Linux the module is an ELF shared object "
                      "(or pack with --target windows)");
    }
    if (format != Format::elf) {
      throw PackError("module '" + name + "' is not an ELF shared object; the launcher for " +
                      "Linux loads x86-64 shared objects");
    }
    ElfFindings findings = inspect_elf(file, name);
    // Findings from a file that ended inside its headers cannot be relied on, so the cut is
    // reported instead.
    if (file.cut())
      throw PackError("module '" + name + "' is cut short: its ELF headers end early");
    if (findings.program) {
      throw PackError("module '" + name +
                      "' is a program, not a shared library (build it with add_library(... "
                      "MODULE) or -shared)");
    }
    // Without section headers (a stripped-down file) the exports are not
    // looked for here; the launcher still names a missing run_code.
    if (findings.has_sections && !findings.exports_run_code) throw_missing_run_code(name);
    return;
  }
  if (format == Format::elf) {
    throw PackError("module '" + name +
                    "' is an ELF file for Linux; --target windows needs a 64-bit DLL for x86-64");
  }
  if (format != Format::pe) {
    throw PackError("module '" + name + "' is not a DLL; --target windows needs a 64-bit DLL " +
                    "for x86-64");
  }
  PeFindings findings = inspect_pe(file, name);
  if (file.cut()) throw PackError("module '" + name + "' is cut short: its PE headers end early");
  // Unlike the ELF path, there is no case here in which a missing export is let through.
  if (!findings.dll) {
    throw PackError("module '" + name + "' is a Windows program (.exe), not a DLL");
  }
  if (!findings.exports_run_code) throw_missing_run_code(name);
}
