// Large blocks for the decoder: anonymous mappings aligned to huge pages and
// marked for them (transparent huge pages in "madvise" mode, the common
// default, give them only on request). Where the system has none, the
// mapping stays in ordinary pages.
#include <sys/mman.h>

#include <cstdint>

#include "posix/system_call_table.h"

namespace posix {
namespace {

constexpr size_t huge_page = size_t{2} << 20;

}  // namespace

void* allocate_large(size_t size) {
  size_t length = (size + huge_page - 1) / huge_page * huge_page;
  void* mapped =
      mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // The aligned part is kept; the slack before and after it goes.
  auto start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
  if (aligned > start) munmap(mapped, aligned - start);
  uintptr_t end = start + length + huge_page;
  if (end > aligned + length)
    munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  // Only whole huge pages of the block are asked for: a huge page for its
  // last few KiB would make the whole 2 MiB resident.
  size_t whole = size / huge_page * huge_page;
  if (whole > 0) madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void release_large(void* block, size_t size) {
  if (block == nullptr) return;
  munmap(block, (size + huge_page - 1) / huge_page * huge_page);
}

}  // namespace posix
