/*
 * Holds one clean-up step; run_fatal_cleanup clears it before calling, so a nested fatal error
 * skips it.
 */
#include "base/fatal_cleanup.h"

namespace {

void (*fatal_cleanup)() = nullptr;

}  // namespace

void set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }

void run_fatal_cleanup() {
  void (*cleanup)() = fatal_cleanup;
  fatal_cleanup = nullptr;
  if (cleanup != nullptr) cleanup();
}
