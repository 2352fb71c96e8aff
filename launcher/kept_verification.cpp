/*
 * Checks a kept folder cheaply against the packed entry table, with no contents read. The table is
 * first proven intact by one digest, then its null-separated names are walked in step with their
 * recorded sizes. Each name is rebuilt with the system's separator and checked beneath one
 * directory handle, and the walk stops at the first entry that fails.
 */
#include "launcher/kept_verification.h"

#include <cstdint>

#include "base/build_constants.h"
#include "base/fatal.h"
#include "base/limits.h"
#include "base/wide_text.h"
#include "payload/digest.h"
#include "payload/format.h"
#include "platform/os.h"

namespace {

void check_entry_table() {
  auto names = reinterpret_cast<const unsigned char*>(onefile_entry_names);
  auto names_length = static_cast<size_t>(reinterpret_cast<uintptr_t>(onefile_entry_names_end) -
                                          reinterpret_cast<uintptr_t>(onefile_entry_names));
  // The sizes' digest seeds the names' digest, so a single comparison covers both arrays.
  uint64_t sizes_digest = ZSTD_XXH64(
      onefile_entry_sizes, static_cast<size_t>(onefile_entry_time_count * 8), payload_digest_seed);
  if (ZSTD_XXH64(names, names_length, sizes_digest) != onefile_entry_table_digest) {
    fatal_decode_failed();
  }
}

}  // namespace

bool kept_folder_is_whole(const char16_t* folder) {
  check_entry_table();
  os::Handle root = os::open_directory(folder);
  if (root == os::invalid_handle) return false;
  static char16_t relative[path_capacity];
  bool whole = true;
  const char16_t* name = onefile_entry_names;
  for (uint64_t index = 0; whole && index < onefile_entry_time_count; ++index) {
    size_t length = 0;
    for (; name + length < onefile_entry_names_end && name[length] != 0; ++length) {
      // A name too long for the buffer stops short of its terminator, so the check below marks it
      // not whole.
      if (length + 1 >= path_capacity) break;
      relative[length] = name[length] == archive_separator ? os::path_separator : name[length];
    }
    // A name that runs to the table's end without a terminator means the table is damaged.
    if (name + length >= onefile_entry_names_end) fatal_decode_failed();
    relative[length] = 0;
    whole =
        name[length] == 0 && os::is_file_of_size_below(root, relative, onefile_entry_sizes[index]);
    name += length + 1;
  }
  os::close_directory(root);
  return whole;
}
