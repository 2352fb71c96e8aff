#include "payload/decoder_memory.h"

#include <cstdlib>

#include "platform/os.h"

namespace {

constexpr size_t large_block = size_t{1} << 20;

// The decoder holds a few blocks at a time; the large ones are found again
// here when released, with their sizes.
struct LargeBlock {
  void* block;
  size_t size;
};
LargeBlock large_blocks[8];

void* allocate(void*, size_t size) {
  if (size >= large_block) {
    for (LargeBlock& slot : large_blocks) {
      if (slot.block != nullptr) continue;
      slot.block = os::allocate_large(size);
      if (slot.block == nullptr) break;
      slot.size = size;
      return slot.block;
    }
  }
  return malloc(size);
}

void release(void*, void* block) {
  for (LargeBlock& slot : large_blocks) {
    if (slot.block == block && block != nullptr) {
      os::release_large(block, slot.size);
      slot = LargeBlock{nullptr, 0};
      return;
    }
  }
  free(block);
}

}  // namespace

ZSTD_customMem decoder_memory() { return ZSTD_customMem{allocate, release, nullptr}; }
