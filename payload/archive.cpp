#include "payload/archive.h"

#include <cstdint>

#include "launcher/cleanup.h"
#include "launcher/fatal.h"
#include "paths/copy_bounded.h"
#include "paths/directories.h"
#include "paths/extraction_directory.h"
#include "paths/wide_text.h"
#include "payload/entry_name.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

char16_t target_path[path_capacity];
char16_t application_module_path[path_capacity];

namespace {

char16_t entry_name[entry_name_capacity];
unsigned char content_chunk[content_chunk_size];

char16_t read_name_unit() {
  unsigned char bytes[2];
  read_payload(bytes, 2);
  return static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
}

uint64_t read_entry_size() {
  unsigned char bytes[8];
  read_payload(bytes, 8);
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | bytes[i];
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

void compose_target_path() {
  copy_bounded(target_path, extraction_directory, path_capacity);
  size_t used = wide_length(target_path);
  copy_bounded(target_path + used, u"\\", path_capacity - used);
  ++used;
  copy_bounded(target_path + used, entry_name, path_capacity - used);
}

void write_entry(uint64_t size) {
  begin_guarded_step();
  ensure_parent_directories(target_path);
  os::HANDLE file = os::CreateFileW(target_path, os::GENERIC_WRITE, os::FILE_SHARE_WRITE, nullptr,
                                    os::CREATE_ALWAYS, 0, nullptr);
  if (file == os::INVALID_HANDLE_VALUE) fatal_open_failed();
  end_guarded_step();
  while (size > 0) {
    auto piece = static_cast<os::DWORD>(size < content_chunk_size ? size : content_chunk_size);
    read_payload(content_chunk, piece);
    os::DWORD written = 0;
    begin_guarded_step();
    if (!os::WriteFile(file, content_chunk, piece, &written, nullptr)) fatal_unpack_failed();
    end_guarded_step();
    size -= piece;
  }
  os::CloseHandle(file);
}

}  // namespace

void extract_archive(Role role) {
  for (;;) {
    entry_name[0] = read_name_unit();
    if (entry_name[0] == 0) break;
    read_entry_name();
    // Checked before anything is made for it: a name must not lead outside.
    if (!is_safe_entry_name(entry_name)) fatal_decode_failed();
    compose_target_path();
    if (application_module_path[0] == 0) {
      copy_bounded(application_module_path, target_path, path_capacity);
      if (role == Role::child) return;
    }
    write_entry(read_entry_size());
  }
  // A child needs the module entry; without it, it must not go on to start
  // a process of its own.
  if (role == Role::child) fatal_decode_failed();
  close_payload();
}
