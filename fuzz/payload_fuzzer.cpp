// Fuzz target: arbitrary bytes as the payload block after its magic, read and
// unpacked by the parent's entry loop into a private folder. An input whose
// first byte is odd is taken as the archive itself and compressed first, so
// that the entry loop sees names and sizes a damaged frame rarely reaches.
// Beyond "no crash": nothing may be made but beneath the extraction directory,
// and every failure must come through a failure reporter.
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/copy_bounded.h"
#include "base/step_guard.h"
#include "fuzz/fuzz_support.h"
#include "paths/extraction_directory.h"
#include "payload/archive.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

namespace {

std::filesystem::path root;
// Files the entry loop has open: a failure ends the launcher's process, which
// closes them; here the run ends instead, so the target closes them.
std::vector<os::Handle> open_files;
unsigned run_number = 0;

// A path beneath the extraction directory: relative, and no level that
// leads up or nowhere.
void check_inside(const char16_t* path) {
  std::u16string text = path;
  bool inside = !text.empty() && text[0] != u'/';
  for (size_t start = 0; inside && start <= text.size();) {
    size_t end = text.find(u'/', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string level = text.substr(start, end - start);
    inside = !level.empty() && level != u"." && level != u"..";
    start = end + 1;
  }
  if (!inside) {
    fprintf(stderr, "made outside the extraction directory\n");
    abort();
  }
}

os::DirectoryOutcome guarded_make_directory(os::Handle below, const char16_t* path) {
  check_inside(path);
  return os::default_system_calls.make_directory_below(below, path);
}

os::Handle guarded_create_file(os::Handle below, const char16_t* path) {
  check_inside(path);
  os::Handle file = os::default_system_calls.create_file_below(below, path);
  if (file != os::invalid_handle) open_files.push_back(file);
  return file;
}

bool tracked_close(os::Handle handle) {
  for (auto entry = open_files.begin(); entry != open_files.end(); ++entry) {
    if (*entry == handle) {
      open_files.erase(entry);
      break;
    }
  }
  return os::default_system_calls.close_handle(handle);
}

void set_up_once() {
  if (!root.empty()) return;
  char pattern[] = "/tmp/onefile-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  root = pattern;
  os::system_calls.make_directory_below = guarded_make_directory;
  os::system_calls.create_file_below = guarded_create_file;
  os::system_calls.close_handle = tracked_close;
  initialize_cleanup_lock();
}

std::u16string wide_form(const std::string& path) {
  std::u16string out;
  for (char c : path) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  std::filesystem::path directory = root / ("run" + std::to_string(run_number++));
  std::u16string wide = wide_form(directory.string());
  copy_bounded(extraction_directory, wide.c_str(), path_capacity);
  application_module_path[0] = 0;
  os::Handle directory_handle = os::make_private_directory(extraction_directory);
  if (directory_handle == os::invalid_handle) abort();

  std::vector<unsigned char> block(3);
  block[0] = 'K', block[1] = 'A', block[2] = 'Y';
  if (size > 0 && (data[0] & 1) != 0) {
    size_t bound = ZSTD_compressBound(size - 1);
    block.resize(3 + bound);
    size_t frame = ZSTD_compress(block.data() + 3, bound, data + 1, size - 1, 1);
    if (ZSTD_isError(frame)) abort();
    block.resize(3 + frame);
  } else {
    block.insert(block.end(), data, data + size);
  }

  if (setjmp(fuzz_run_end) == 0) {
    open_payload_block(block.data(), block.size());
    extract_archive(Role::parent, directory_handle);
  } else {
    close_payload();  // a failure left the reader open
    while (!open_files.empty()) tracked_close(open_files.back());
  }
  os::close_handle(directory_handle);
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  // Only this run's directory may have appeared below the root.
  if (!std::filesystem::is_empty(root)) {
    fprintf(stderr, "something was left outside the extraction directory\n");
    abort();
  }
  return 0;
}
