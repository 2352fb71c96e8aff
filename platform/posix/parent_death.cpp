// A child of a launcher's parent never outlives it. The parent marks every
// process it starts with its own process id; a process whose parent is that
// process asks the kernel for SIGTERM when the parent dies (a signal the
// application may catch to clean up, and that ends it by default).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_internal.h"

namespace posix {

void follow_parent_death() {
  const char* marker = getenv("VARNEK_ONEFILE_PARENT");
  if (marker == nullptr || *marker == 0) return;
  char* end = nullptr;
  long parent = strtol(marker, &end, 10);
  if (*end != 0 || parent <= 0 || parent != getppid()) return;  // not a launcher's child
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died between the look and the request.
  if (getppid() != parent) raise(SIGTERM);
}

}  // namespace posix
