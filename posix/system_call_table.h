// The POSIX backend's own operation for every entry of os::system_calls.
#pragma once

#include "platform/os.h"

namespace posix {
using namespace os;
#define ONEFILE_DECLARE_POSIX(result, name, parameters, arguments) result name parameters;
ONEFILE_SYSTEM_CALLS(ONEFILE_DECLARE_POSIX)
#undef ONEFILE_DECLARE_POSIX
}  // namespace posix
