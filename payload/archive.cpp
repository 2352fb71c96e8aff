#include "payload/archive.h"

#include <cstdint>

#include "base/build_constants.h"
#include "base/copy_bounded.h"
#include "base/fatal.h"
#include "base/step_guard.h"
#include "base/wide_text.h"
#include "paths/directories.h"
#include "paths/extraction_directory.h"
#include "payload/entry_name.h"
#include "payload/format.h"
#include "payload/payload_reader.h"

char16_t application_module_path[path_capacity];

namespace {

// The most one write call takes.
constexpr uint64_t most_written = uint64_t{1} << 20;

char16_t entry_name[entry_name_capacity];
// The extraction directory, the system's separator and the entry's name in
// the system's form; the part after the directory is the entry's path
// relative to it.
char16_t target_path[path_capacity];

char16_t read_name_unit() {
  unsigned char bytes[2];
  read_payload(bytes, 2);
  return static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
}

uint64_t read_entry_size() {
  unsigned char bytes[entry_size_length];
  read_payload(bytes, entry_size_length);
  uint64_t size = 0;
  for (int i = entry_size_length - 1; i >= 0; --i) size = (size << 8) | bytes[i];
  return size;
}

// Reads the rest of a name whose first unit is already stored.
void read_entry_name() {
  for (size_t i = 1;; ++i) {
    if (i >= entry_name_capacity) silent_abort();
    entry_name[i] = read_name_unit();
    if (entry_name[i] == 0) return;
  }
}

// Yields the entry's path relative to the extraction directory, inside
// target_path.
const char16_t* compose_target_path() {
  copy_bounded(target_path, extraction_directory, path_capacity);
  size_t used = wide_length(target_path);
  copy_bounded(target_path + used, os::path_separator_text, path_capacity - used);
  ++used;
  copy_bounded(target_path + used, entry_name, path_capacity - used);
  for (char16_t* unit = target_path + used; *unit != 0; ++unit) {
    if (*unit == archive_separator) *unit = os::path_separator;
  }
  return target_path + used;
}

// The time the packer recorded for the entry, set on the written file, so
// that what compares times (Python's bytecode cache, make) finds the files as
// they were. A time the system does not take leaves the file as written.
void set_entry_time(os::Handle file, uint64_t index) {
  if (index >= onefile_entry_time_count) return;
  os::set_file_times(file, onefile_entry_times[index]);
}

void write_entry(os::Handle root, const char16_t* relative_path, uint64_t size, uint64_t index) {
  begin_guarded_step();
  ensure_parent_directories(root, relative_path);
  os::Handle file = os::create_file_below(root, relative_path);
  if (file == os::invalid_handle) {
    // The folder is new and private: what stands at the name already came
    // from this archive, which names a file twice (or, on Windows, twice
    // but for letter case). No entry takes over another.
    if (os::last_error() == os::error_already_exists) fatal_decode_failed();
    fatal_open_failed(target_path);
  }
  end_guarded_step();
  while (size > 0) {
    // Written straight from the decoder's output.
    const unsigned char* piece = nullptr;
    auto count =
        static_cast<uint32_t>(take_payload(size < most_written ? size : most_written, &piece));
    uint32_t written = 0;
    begin_guarded_step();
    if (!os::WriteFile(file, piece, count, &written, nullptr)) {
      // Closed first: Windows removes no file that is still open, and the
      // failure removes the directory.
      uint32_t code = os::last_error();
      os::close_handle(file);
      fatal_unpack_failed(code);
    }
    end_guarded_step();
    size -= count;
  }
  set_entry_time(file, index);
  os::close_handle(file);
}

}  // namespace

void extract_archive(Role role, os::Handle root) {
  // The parent reads the whole stream: decoding goes on beside the writing.
  if (role == Role::parent) decode_payload_ahead();
  for (uint64_t index = 0;; ++index) {
    entry_name[0] = read_name_unit();
    if (entry_name[0] == 0) break;
    read_entry_name();
    // Checked before anything is made for it: a name must not lead outside.
    if (!is_safe_entry_name(entry_name, os::this_system)) fatal_decode_failed();
    const char16_t* relative_path = compose_target_path();
    if (application_module_path[0] == 0) {
      copy_bounded(application_module_path, target_path, path_capacity);
      if (role == Role::child) return;
    }
    write_entry(root, relative_path, read_entry_size(), index);
  }
  // A child needs the module entry; without it, it must not go on to start
  // a process of its own.
  if (role == Role::child) fatal_decode_failed();
  close_payload();
}
