/*
 * Scans the folder that holds the extraction directory for names shaped like the launcher's
 * directories. Each such name goes to os::remove_if_abandoned, together with the maker's process
 * id parsed from it. remove_abandoned_directories finds the folder by cutting extraction_directory
 * back to its last separator. remove_abandoned_directories_in keeps one static path buffer and
 * writes each listed name right after the folder, so the full path is ready for the removal call.
 */
#include "launcher/abandoned_directories.h"

#include <cstdint>

#include "base/limits.h"
#include "base/wide_text.h"
#include "paths/extraction_directory.h"
#include "paths/random_part.h"
#include "platform/os.h"

namespace {

constexpr char16_t name_prefix[] = u"onefile_";
constexpr size_t name_prefix_length = sizeof name_prefix / sizeof name_prefix[0] - 1;

// Counts the decimal digits at text.
size_t count_digits(const char16_t* text) {
  size_t count = 0;
  while (is_decimal_digit(text[count])) ++count;
  return count;
}

// The maker's process id of a name of a launcher's directory, or 0 for any
// other name.
uint32_t maker_of(const char16_t* name) {
  for (size_t i = 0; i < name_prefix_length; ++i) {
    if (name[i] != name_prefix[i]) return 0;
  }
  const char16_t* cursor = name + name_prefix_length;
  size_t pid_digits = count_digits(cursor);
  // More than 10 digits cannot fit a 32-bit id; a 10-digit value above UINT32_MAX, such as
  // 4294967296, is rejected further down.
  if (pid_digits == 0 || pid_digits > 10 || cursor[pid_digits] != u'_') return 0;
  uint64_t pid = 0;
  for (size_t i = 0; i < pid_digits; ++i) pid = pid * 10 + (cursor[i] - u'0');
  cursor += pid_digits + 1;
  if (count_digits(cursor) != 6 || cursor[6] != u'_') return 0;
  cursor += 7;
  for (int i = 0; i < random_part_length; ++i) {
    if (!is_base64url_char(cursor[i])) return 0;
  }
  if (cursor[random_part_length] != 0 || pid == 0 || pid > UINT32_MAX) return 0;
  return static_cast<uint32_t>(pid);
}

}  // namespace

void remove_abandoned_directories() {
  size_t length = wide_length(extraction_directory);
  while (length > 0 && extraction_directory[length - 1] != os::path_separator) --length;
  remove_abandoned_directories_in(extraction_directory, length);
}

void remove_abandoned_directories_in(const char16_t* folder, size_t length) {
  // The folder with its separator, and each name read into the same buffer
  // right behind it.
  static char16_t path[path_capacity];
  if (length == 0 || length + 1 >= path_capacity) return;
  for (size_t i = 0; i < length; ++i) path[i] = folder[i];
  if (path[length - 1] != os::path_separator) path[length++] = os::path_separator;
  path[length] = 0;
  os::Handle listing = os::open_listing(path);
  if (listing == nullptr) return;
  while (os::next_listed_name(listing, path + length, path_capacity - length)) {
    uint32_t maker = maker_of(path + length);
    if (maker != 0) os::remove_if_abandoned(path, maker);
  }
  os::close_listing(listing);
}
