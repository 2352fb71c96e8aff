// A C++ module built with mingw-w64's runtime as DLLs (libstdc++-6.dll,
// libgcc_s_seh-1.dll): an exception thrown and caught across them, and a
// string stream.
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "onefile/onefile.h"

extern "C" ONEFILE_EXPORT int32_t run_code(int32_t argc, char16_t**, const char16_t*) {
  std::ostringstream text;
  try {
    throw std::runtime_error("caught across the runtime");
  } catch (const std::exception& error) {
    text << error.what();
  }
  text << ", " << argc << " arguments";
  std::printf("cxx=%s\n", text.str().c_str());
  std::fflush(stdout);
  return 0;
}
