// The process entry of the Windows launcher, in place of the toolchain's C
// runtime (which would import msvcrt.dll and add TLS callbacks): split the
// command line, run static constructors, call wWinMain, end through exit.
#include <stdlib.h>

#include "platform/command_line_tail.h"
#include "windows/windows_internal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int);

namespace {

int argument_count = 0;
wchar_t** argument_vector = nullptr;

using Constructor = void (*)();
extern "C" Constructor __CTOR_LIST__[];

// The linker's list: -1, the constructors, 0. They run last to first.
void run_static_constructors() {
  size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

}  // namespace

// The toolchain's headers read __argc and __wargv through these import
// pointers; defining the variables themselves would not be found there.
extern "C" {
int* __imp___argc = &argument_count;
wchar_t*** __imp___wargv = &argument_vector;
}

extern "C" void onefile_start() {
  run_static_constructors();
  LPWSTR line = GetCommandLineW();
  argument_vector = windows_backend::split_command_line(line, &argument_count);
  if (argument_vector == nullptr) abort();
  exit(wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(command_line_tail(line)),
                SW_SHOWDEFAULT));
}
