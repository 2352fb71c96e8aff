// What the launcher's main does before the entry, for the unit tests that run
// the core in the test program: the own executable is opened.
#include "posix/posix_internal.h"

namespace {

const bool own_executable_opened = posix::open_own_executable(nullptr);

}  // namespace
