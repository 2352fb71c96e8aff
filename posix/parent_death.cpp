// A child of a launcher's parent never outlives it: when the marked parent is
// its own parent (not so for a launcher the application starts), it asks the
// kernel for SIGTERM when the parent dies (a signal the application may catch
// to clean up, and that ends it by default).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "posix/system_call_table.h"

namespace posix {

void follow_parent(uint32_t parent_id) {
  auto parent = static_cast<pid_t>(parent_id);
  if (parent <= 0 || parent != getppid()) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died between the look and the request.
  if (getppid() != parent) raise(SIGTERM);
}

}  // namespace posix
