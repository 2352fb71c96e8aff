// The POSIX start-up: the own executable is opened, and the arguments become
// UTF-16 (bytes that are not UTF-8 as lone surrogates, platform/unicode.h) and
// go to the same entry that wWinMain calls on Windows.
#include <cstdint>
#include <cstdlib>

#include "launcher/entry.h"
#include "platform/unicode.h"
#include "posix/posix_internal.h"

#if defined(__SANITIZE_ADDRESS__)
// The launcher keeps its heap copies for the whole run by design.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  // Before anything is opened: a standard stream the user closed stays
  // closed for the application, and its number is never the launcher's.
  posix::reserve_standard_descriptors();
  auto** vector = static_cast<char16_t**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char16_t*)));
  if (vector == nullptr) abort();
  for (int i = 0; i < argc; ++i) {
    size_t length = convert_utf8_to_utf16(argv[i], nullptr, 0);
    vector[i] = static_cast<char16_t*>(malloc((length + 1) * sizeof(char16_t)));
    if (vector[i] == nullptr) abort();
    convert_utf8_to_utf16(argv[i], vector[i], length + 1);
  }
  posix::keep_program_arguments(argc, vector);
  // Without it the launcher cannot name or start itself; that is found where
  // the own path is first needed.
  posix::open_own_executable(argc > 0 ? argv[0] : nullptr);
  uint32_t exit_code = launcher_entry(argc, vector);
  posix::end_as_child_ended(exit_code);
  return static_cast<int>(exit_code);
}
