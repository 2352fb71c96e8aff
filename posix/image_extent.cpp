// Whether the executable's file is whole where the image maps a range. A
// file cut short (an interrupted download) still starts when the cut lies
// in its last segment, the payload's, but reading beyond the file's end
// would fault: the size of the file opened at start-up tells first. The
// file must also reach the end of its section headers, which the linker
// writes last, so that a cut anywhere is found.
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "posix/posix_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

struct Segment {
  uintptr_t address;  // what to look for
  bool found;
  uintptr_t begin;  // the loaded segment that maps it
  uint64_t offset;
  uint64_t file_size;
  const ElfW(Ehdr) * header;  // the file's own header, as its first segment maps it
};

// The executable is the first object listed.
int find_segment(dl_phdr_info* info, size_t, void* data) {
  auto* segment = static_cast<Segment*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    if (header.p_type == PT_LOAD && header.p_offset == 0) {
      segment->header = reinterpret_cast<const ElfW(Ehdr)*>(begin);
    }
    if (header.p_type != PT_LOAD || segment->address < begin ||
        segment->address >= begin + header.p_memsz) {
      continue;
    }
    segment->found = true;
    segment->begin = begin;
    segment->offset = header.p_offset;
    segment->file_size = header.p_filesz;
  }
  return 1;
}

}  // namespace

bool image_holds(const void* start, const void* end) {
  Segment segment{reinterpret_cast<uintptr_t>(start), false, 0, 0, 0, nullptr};
  dl_iterate_phdr(find_segment, &segment);
  int own = own_executable_descriptor();
  struct stat status;
  // Not the executable's own data (a test's), or no file to ask: the digest
  // checks what can be read.
  if (!segment.found || own < 0 || fstat(own, &status) != 0) return 1;
  uint64_t length = reinterpret_cast<uintptr_t>(end) - segment.begin;
  uint64_t needed = segment.offset + length;
  if (segment.header != nullptr) {
    uint64_t headers_end =
        segment.header->e_shoff + uint64_t{segment.header->e_shnum} * segment.header->e_shentsize;
    if (headers_end > needed) needed = headers_end;
  }
  return length <= segment.file_size && static_cast<uint64_t>(status.st_size) >= needed;
}

// Read-only pages of the executable's file that were read go from memory,
// to be read again from the file should they be needed: a large payload is
// decoded without its whole size in memory. Only within the executable's
// own file-backed part, never anything else.
void forget_read_pages(const void* start, const void* end) {
  Segment segment{reinterpret_cast<uintptr_t>(start), false, 0, 0, 0, nullptr};
  dl_iterate_phdr(find_segment, &segment);
  auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
  uintptr_t last = reinterpret_cast<uintptr_t>(end) / page * page;
  if (!segment.found || last <= first || last > segment.begin + segment.file_size) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace posix
