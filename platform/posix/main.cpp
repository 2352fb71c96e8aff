// The POSIX start-up: the arguments become UTF-16 and go to the same entry
// that wWinMain calls on Windows.
#include <cstdlib>

#include "launcher/entry.h"
#include "platform/posix/posix_internal.h"

#if defined(__SANITIZE_ADDRESS__)
// The launcher keeps its heap copies for the whole run by design.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  posix::keep_program_arguments(argc, argv);
  auto** vector = static_cast<char16_t**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char16_t*)));
  if (vector == nullptr) abort();
  for (int i = 0; i < argc; ++i) {
    std::u16string argument = posix::to_utf16(argv[i]);
    vector[i] = static_cast<char16_t*>(malloc((argument.size() + 1) * sizeof(char16_t)));
    if (vector[i] == nullptr) abort();
    argument.copy(vector[i], argument.size());
    vector[i][argument.size()] = 0;
  }
  return static_cast<int>(launcher_entry(argc, vector));
}
