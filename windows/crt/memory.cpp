// The C heap on the process heap.
#include <stdlib.h>

#include "windows/windows_internal.h"

extern "C" {

// A zero-byte request asks the heap for one byte, so zero sizes get a real block rather than a
// special case.
void* malloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size); }

void* calloc(size_t count, size_t size) {
  // Refuses any count and size whose product would wrap around size_t, checked before multiplying;
  // a zero size skips the division.
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  size_t bytes = count * size;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes == 0 ? 1 : bytes);
}

void free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // extern "C"
