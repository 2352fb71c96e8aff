#include "windows/system_call_table.h"

namespace os {

#define ONEFILE_WINDOWS_ENTRY(result, name, parameters, arguments) windows_backend::name,
// Constant-initialised: the start-up runs before any constructor could.
constinit const SystemCalls default_system_calls = {ONEFILE_SYSTEM_CALLS(ONEFILE_WINDOWS_ENTRY)};
constinit SystemCalls system_calls = {ONEFILE_SYSTEM_CALLS(ONEFILE_WINDOWS_ENTRY)};
#undef ONEFILE_WINDOWS_ENTRY

}  // namespace os
