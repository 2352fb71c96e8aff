/*
 * Fills os::system_calls from default_system_calls, which holds each POSIX operation in
 * ONEFILE_SYSTEM_CALLS order.
 */
#include "posix/system_call_table.h"

namespace os {

#define ONEFILE_POSIX_ENTRY(result, name, parameters, arguments) posix::name,
const SystemCalls default_system_calls = {ONEFILE_SYSTEM_CALLS(ONEFILE_POSIX_ENTRY)};
#undef ONEFILE_POSIX_ENTRY

SystemCalls system_calls = default_system_calls;

}  // namespace os
