// A deliberate abort ends with SIGABRT, as ever, but drops no core file
// into the user's folder: no size allowed, and not dumpable (which also
// keeps a core_pattern pipe from collecting it).
#include <sys/prctl.h>
#include <sys/resource.h>

#include "posix/system_call_table.h"

namespace posix {

void forgo_core_dump() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0);
}

}  // namespace posix
