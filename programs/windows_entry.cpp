// The Windows entry: the start-up code has split the command line into the
// argument count and vector, which the toolchain's headers name __argc and
// __wargv.
#include <stdlib.h>

#include "launcher/entry.h"
#include "windows/windows_internal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return static_cast<int>(launcher_entry(__argc, reinterpret_cast<char16_t**>(__wargv)));
}
