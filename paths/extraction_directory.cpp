#include "paths/extraction_directory.h"

#include "base/copy_bounded.h"
#include "base/fatal.h"
#include "base/wide_text.h"
#include "platform/os.h"

char16_t extraction_directory[path_capacity];

void make_extraction_directory_absolute() {
  char16_t full_path[path_capacity];
  os::DWORD length = os::GetFullPathNameW(extraction_directory, path_capacity, full_path, nullptr);
  if (length == 0 || length >= path_capacity) silent_abort();
  copy_bounded(extraction_directory, full_path, path_capacity);
}

void require_trusted_levels(bool kept) {
  static char16_t level[path_capacity];
  if (os::find_untrusted_level(extraction_directory, kept, level, path_capacity)) {
    fatal_open_failed(level);
  }
}

void make_missing_levels_above(bool kept) {
  static char16_t above[path_capacity];
  copy_bounded(above, extraction_directory, path_capacity);
  size_t length = wide_length(above);
  while (length > 0 && above[length - 1] != os::path_separator) --length;
  if (length <= 1) return;  // below the root: nothing to make
  above[length - 1] = 0;
  if (!os::make_directory_levels(above)) fatal_open_failed(above);
  require_trusted_levels(kept);
}
