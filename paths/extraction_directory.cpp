/*
 * Holds the extraction directory path in one shared buffer and prepares it before unpacking. The
 * path is made absolute, a template that starts at the temp folder needs that folder to exist, the
 * missing levels above the directory are made, and every level is then checked. The scratch arrays
 * are static rather than on the stack.
 */
#include "paths/extraction_directory.h"

#include "base/copy_bounded.h"
#include "base/fatal.h"
#include "base/wide_text.h"
#include "paths/path_template.h"
#include "platform/os.h"

char16_t extraction_directory[path_capacity];

void make_extraction_directory_absolute() {
  char16_t full_path[path_capacity];
  uint32_t length = os::GetFullPathNameW(extraction_directory, path_capacity, full_path, nullptr);
  // A length at or above the capacity is the size the full path would need, so it did not fit.
  if (length == 0 || length >= path_capacity) silent_abort();
  copy_bounded(extraction_directory, full_path, path_capacity);
}

void require_trusted_levels(bool kept) {
  static char16_t level[path_capacity];
  if (os::find_untrusted_level(extraction_directory, kept, level, path_capacity)) {
    fatal_open_failed(level);
  }
}

void require_temp_folder(const char16_t* extraction_template) {
  static constexpr char16_t temp_key[] = u"{TEMP}";
  constexpr size_t key_length = sizeof temp_key / sizeof temp_key[0] - 1;
  static char16_t start[key_length + 1];
  for (size_t i = 0; i < key_length; ++i) {
    // A template shorter than the key cannot begin with it.
    if (extraction_template[i] == 0) return;
    start[i] = extraction_template[i];
  }
  start[key_length] = 0;
  // Case is ignored, so a template starting with {temp} is checked as well.
  if (!equal_wide_ignoring_ascii_case(start, temp_key)) return;
  static char16_t temp[path_capacity];
  static char16_t full_path[path_capacity];
  if (!expand_path_template(temp, temp_key, path_capacity)) fatal_expand_failed(temp_key);
  uint32_t length = os::GetFullPathNameW(temp, path_capacity, full_path, nullptr);
  if (length == 0 || length >= path_capacity) silent_abort();
  uint32_t attributes = os::GetFileAttributesW(full_path);
  // A link (a reparse point) is followed by what makes the levels below.
  if (attributes == os::INVALID_FILE_ATTRIBUTES ||
      (attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    fatal_open_failed(full_path);
  }
}

void make_missing_levels_above(bool kept) {
  static char16_t above[path_capacity];
  copy_bounded(above, extraction_directory, path_capacity);
  size_t length = wide_length(above);
  while (length > 0 && above[length - 1] != os::path_separator) --length;
  if (length <= 1) return;  // below the root: nothing to make
  // Cutting at the last separator leaves the parent: for C:\a\b the levels up to C:\a are made.
  above[length - 1] = 0;
  if (!os::make_directory_levels(above)) fatal_open_failed(above);
  require_trusted_levels(kept);
}
