/*
 * Bounded UTF-16 string copy that aborts rather than truncates.
 */
#include "base/copy_bounded.h"

#include "base/fatal.h"

void copy_bounded(char16_t* destination, const char16_t* source, size_t capacity) {
  size_t i = 0;
  for (; source[i] != 0; ++i) {
    // Counts the terminator still owed: capacity 3 fits two units.
    if (i + 2 > capacity) silent_abort();
    destination[i] = source[i];
  }
  if (i + 1 > capacity) silent_abort();
  destination[i] = 0;
}
