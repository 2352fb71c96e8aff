// The string and memory functions the launcher, zstd and the compiler call.
// Built without builtins, so that these loops do not become calls to
// themselves.
#include <string.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  while (size-- > 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // Copies forward when the destination lies below the source, otherwise backward from the end, so
  // overlapping bytes are read before they are overwritten: moving to source+1 copies the last
  // byte first.
  if (to < from) {
    while (size-- > 0) *to++ = *from++;
  } else {
    while (size-- > 0) to[size] = from[size];
  }
  return destination;
}

void* memset(void* destination, int value, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  while (size-- > 0) *to++ = static_cast<unsigned char>(value);
  return destination;
}

int memcmp(const void* left, const void* right, size_t size) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (; size > 0; --size, ++a, ++b) {
    // Bytes compare as unsigned, so 0x80 against 0x01 gives a positive result.
    if (*a != *b) return *a - *b;
  }
  return 0;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int strcmp(const char* left, const char* right) {
  while (*left != 0 && *left == *right) ++left, ++right;
  // Stops at the first difference or the end of left; a shorter right differs at its terminator,
  // and both characters compare as unsigned.
  return static_cast<unsigned char>(*left) - static_cast<unsigned char>(*right);
}

}  // extern "C"
