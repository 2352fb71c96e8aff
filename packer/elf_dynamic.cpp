/*
 * Reads what the dynamic loader needs from an ELF file. read_elf_dynamic checks the identity and
 * the type, and only a 64-bit little-endian x86-64 file goes on to DynamicReader. DynamicReader
 * walks the program headers to find the loaded segments and the dynamic segment, collects the
 * dynamic tags, then maps the string table's address to a file offset to resolve names. After each
 * group of reads it checks BinaryFile's cut(), treating it as a read past the end, and every
 * inconsistency becomes a PackError through damaged. highest_glibc_version compares the GLIBC_
 * version needs numerically.
 */
#include "packer/elf_dynamic.h"

#include <cstdint>

#include "packer/binary_file.h"
#include "packer/pack_error.h"

namespace fs = std::filesystem;

namespace {

// p_type values of ELF program headers: PT_LOAD for loaded segments and PT_DYNAMIC for the dynamic
// segment.
constexpr uint64_t program_loads = 1, program_dynamic = 2;
// d_tag values of Elf64_Dyn entries; tag 0 (DT_NULL) ends the section in read.
constexpr uint64_t tag_needed = 1, tag_string_table = 5, tag_string_table_size = 10,
                   tag_soname = 14, tag_rpath = 15, tag_runpath = 29,
                   tag_version_needs = 0x6FFFFFFE, tag_version_need_count = 0x6FFFFFFF;
// Far more than any real file holds: a damaged count ends the reading.
constexpr uint64_t most_entries = 1 << 20;

// A program header's p_offset, p_vaddr and p_filesz, read at bytes 8, 16 and 32, so size counts
// only the bytes present in the file.
struct Segment {
  uint64_t offset, address, size;
};

// read fills loads_, strings_ and strings_size_ before it calls offset_of and string_at, which
// depend on them.
class DynamicReader {
 public:
  // name is kept by reference, so it must outlive the reader; read_elf_dynamic creates and uses
  // the reader in one expression.
  DynamicReader(BinaryFile& file, const std::string& name) : file_(file), name_(name) {}

  [[noreturn]] void damaged(const std::string& what) const {
    throw PackError("'" + name_ + "' is a damaged ELF file: " + what);
  }

  // The file offset of an address the loader maps.
  uint64_t offset_of(uint64_t address) const {
    // The first PT_LOAD covering the address wins. For example, a segment at offset 0x1000 mapped
    // at 0x401000 with size 0x2000 turns address 0x402010 into 0x2010. The subtraction form avoids
    // overflowing address plus size.
    for (const Segment& segment : loads_) {
      if (address >= segment.address && address - segment.address < segment.size) {
        return segment.offset + (address - segment.address);
      }
    }
    damaged("an address of its dynamic section lies in no loaded part");
  }

  // The index check keeps strings_size_ - index from wrapping, and the read is limited to the rest
  // of the table. With no DT_STRSZ, strings_size_ stays 0 and every call fails.
  std::string string_at(uint64_t index) {
    if (index >= strings_size_) damaged("a name lies outside its string table");
    std::string text = file_.text(strings_ + index, strings_size_ - index);
    if (file_.cut()) damaged("its string table ends early");
    return text;
  }

  void read(ElfDynamic& result) {
    // e_phoff, e_phentsize and e_phnum of the ELF64 header.
    uint64_t headers = file_.value(32, 8);
    uint64_t header_size = file_.value(54, 2);
    uint64_t header_count = file_.value(56, 2);
    // 56 bytes is an Elf64_Phdr; a larger stride is allowed and its extra bytes are skipped.
    if (header_count != 0 && header_size < 56) damaged("its program headers are too small");
    std::optional<Segment> dynamic;
    for (uint64_t i = 0; i < header_count; ++i) {
      uint64_t at = headers + i * header_size;
      uint64_t type = file_.value(at, 4);
      Segment segment{file_.value(at + 8, 8), file_.value(at + 16, 8), file_.value(at + 32, 8)};
      if (type == program_loads) loads_.push_back(segment);
      // With several PT_DYNAMIC headers, the last one is used.
      if (type == program_dynamic) dynamic = segment;
    }
    // Reads past the end inside the loop are allowed to run and are judged once, here.
    if (file_.cut()) damaged("its program headers end early");
    if (!dynamic) return;  // linked statically: it needs nothing
    // Two comparisons instead of offset + size, so the check cannot overflow.
    if (dynamic->offset > file_.size() || dynamic->size > file_.size() - dynamic->offset) {
      damaged("its dynamic section lies outside the file");
    }
    std::vector<uint64_t> needed;
    std::optional<uint64_t> soname, rpath, runpath, version_needs;
    uint64_t version_need_count = 0, string_table = 0;
    bool has_string_table = false;
    // Each Elf64_Dyn entry is 16 bytes, tag then value. A repeated tag keeps its last value,
    // except DT_NEEDED, which collects each one in order.
    for (uint64_t at = dynamic->offset; at + 16 <= dynamic->offset + dynamic->size; at += 16) {
      uint64_t tag = file_.value(at, 8);
      uint64_t value = file_.value(at + 8, 8);
      if (tag == 0) break;
      switch (tag) {
        case tag_needed:
          needed.push_back(value);
          break;
        case tag_string_table:
          string_table = value;
          has_string_table = true;
          break;
        case tag_string_table_size:
          strings_size_ = value;
          break;
        case tag_soname:
          soname = value;
          break;
        case tag_rpath:
          rpath = value;
          break;
        case tag_runpath:
          runpath = value;
          break;
        case tag_version_needs:
          version_needs = value;
          break;
        case tag_version_need_count:
          version_need_count = value;
          break;
        default:
          break;
      }
    }
    // The string table is required only when some name must be resolved; a dynamic section with
    // other tags only returns here.
    bool names_anything = !needed.empty() || soname || rpath || runpath || version_needs;
    if (!names_anything) return;
    if (!has_string_table) damaged("its dynamic section has no string table");
    // DT_STRTAB holds a load address, not a file offset, so it is translated through the PT_LOAD
    // segments.
    strings_ = offset_of(string_table);
    if (strings_ > file_.size() || strings_size_ > file_.size() - strings_) {
      damaged("its string table lies outside the file");
    }
    for (uint64_t index : needed) result.needed.push_back(string_at(index));
    if (soname) result.soname = string_at(*soname);
    if (rpath) result.rpath = string_at(*rpath);
    if (runpath) result.runpath = string_at(*runpath);
    // DT_VERNEED is also an address. Without DT_VERNEEDNUM the count stays 0 and nothing is read.
    if (version_needs) read_version_needs(offset_of(*version_needs), version_need_count, result);
  }

 private:
  // Elf64_Verneed records (16 bytes: version, count, file, first aux, next)
  // each with its Elf64_Vernaux records (16 bytes: hash, flags, other, name,
  // next).
  void read_version_needs(uint64_t at, uint64_t count, ElfDynamic& result) {
    // most_entries bounds the outer loop; each inner loop is bounded by its record's 16-bit
    // vn_cnt.
    if (count > most_entries) damaged("it names too many version needs");
    for (uint64_t i = 0; i < count; ++i) {
      // vn_cnt at byte 2, vn_file (a string table index) at 4, vn_aux at 8, relative to this
      // record.
      uint64_t aux_count = file_.value(at + 2, 2);
      std::string library = string_at(file_.value(at + 4, 4));
      uint64_t aux = at + file_.value(at + 8, 4);
      for (uint64_t j = 0; j < aux_count; ++j) {
        // vna_name at byte 8; vna_next at 12 is relative to the current aux record, and 0 ends the
        // chain before vn_cnt is reached.
        result.version_needs.emplace_back(library, string_at(file_.value(aux + 8, 4)));
        uint64_t next = file_.value(aux + 12, 4);
        if (next == 0) break;
        aux += next;
      }
      if (file_.cut()) damaged("its version needs lie outside the file");
      // vn_next is relative to this record; 0 ends the list even if count is not reached.
      uint64_t next = file_.value(at + 12, 4);
      if (next == 0) break;
      at += next;
    }
  }

  BinaryFile& file_;
  const std::string& name_;
  std::vector<Segment> loads_;
  uint64_t strings_ = 0, strings_size_ = 0;
};

// "GLIBC_2.34" as (2, 34, 0); nullopt for anything else (GLIBC_PRIVATE).
std::optional<std::vector<int>> glibc_version_numbers(const std::string& version) {
  // Each dot-separated part must be one to six digits, which keeps number within int. "GLIBC_2.34"
  // gives {2, 34}, while "GLIBC_PRIVATE" or a seven-digit part gives nullopt.
  const std::string prefix = "GLIBC_";
  if (version.rfind(prefix, 0) != 0) return std::nullopt;
  std::vector<int> numbers;
  size_t at = prefix.size();
  while (at < version.size()) {
    size_t end = at;
    int number = 0;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9' && end - at < 6) {
      number = number * 10 + (version[end] - '0');
      ++end;
    }
    if (end == at) return std::nullopt;
    numbers.push_back(number);
    if (end == version.size()) break;
    if (version[end] != '.') return std::nullopt;
    at = end + 1;
  }
  // Reached with nothing parsed only for the bare prefix "GLIBC_".
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

}  // namespace

std::optional<ElfDynamic> read_elf_dynamic(const fs::path& path, const std::string& name) {
  BinaryFile file(path);
  if (!file.opened()) throw PackError("cannot read '" + name + "'");
  // A file that is not ELF returns nullopt rather than an error.
  if (file.value(0, 4) != 0x464C457F) return std::nullopt;  // "\x7F" "ELF"
  ElfDynamic result;
  // EI_CLASS at byte 4 (2 is 64-bit), EI_DATA at 5 (1 is little endian), e_type at 16, e_machine
  // at 18.
  uint64_t elf_class = file.value(4, 1), order = file.value(5, 1), machine = file.value(18, 2);
  uint64_t type = file.value(16, 2);
  if (file.cut()) throw PackError("'" + name + "' is a damaged ELF file: its header ends early");
  constexpr uint64_t executable_type = 2, shared_type = 3;
  // Only ET_EXEC and ET_DYN pass; relocatable objects and core files give nullopt.
  if (type != executable_type && type != shared_type) return std::nullopt;
  result.shared_object = type == shared_type;
  // Any other machine, class or byte order returns with only machine set and loads_here false, so
  // its dynamic section is never read.
  if (elf_class != 2 || order != 1 || machine != 62) {
    result.machine =
        machine == 62 ? std::string("x86-64, but 32-bit or big-endian") : elf_machine_name(machine);
    return result;
  }
  result.loads_here = true;
  result.machine = "x86-64";
  DynamicReader(file, name).read(result);
  return result;
}

// Vectors compare element by element, so 2.34 beats 2.4 and 2.3.4 beats 2.3; any parsed version
// beats the empty start, and a tie keeps the earlier entry. substr(6) drops "GLIBC_", returning,
// for example, "2.34".
std::string highest_glibc_version(const std::vector<std::string>& versions) {
  std::string highest;
  std::vector<int> highest_numbers;
  for (const std::string& version : versions) {
    std::optional<std::vector<int>> numbers = glibc_version_numbers(version);
    if (numbers && *numbers > highest_numbers) {
      highest_numbers = *numbers;
      highest = version.substr(6);
    }
  }
  return highest;
}
