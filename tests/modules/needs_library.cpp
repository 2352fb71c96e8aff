// A module that needs a library it was not packed with.
#include "onefile/onefile.h"

extern int missing_library_value();
extern "C" int32_t run_code(int32_t, char16_t**, const char16_t*) {
  return missing_library_value();
}
