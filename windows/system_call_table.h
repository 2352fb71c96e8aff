// The Windows backend's own operation for every entry of os::system_calls.
// Included without <windows.h>: the definitions spell the types as os:: ones.
#pragma once

#include "platform/os.h"

namespace windows_backend {
using namespace os;
#define ONEFILE_DECLARE_WINDOWS(result, name, parameters, arguments) result name parameters;
ONEFILE_SYSTEM_CALLS(ONEFILE_DECLARE_WINDOWS)
#undef ONEFILE_DECLARE_WINDOWS
}  // namespace windows_backend
