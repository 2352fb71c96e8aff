#include "launcher/role_selection.h"

#include <cstdint>
#include <cstdio>

#include "base/fatal.h"
#include "base/limits.h"
#include "base/wide_text.h"
#include "paths/environment.h"
#include "paths/own_path.h"
#include "platform/os.h"

namespace {

// Is the marked process running the same executable file as this one?
bool runs_own_executable(os::Handle process) {
  // As large as the own path's buffer: a path cut short would differ from the
  // own path and turn every child into a parent of yet another child.
  static char16_t marked_path[own_path_capacity];
  if (os::K32GetModuleFileNameExW(process, nullptr, marked_path, own_path_capacity) == 0) {
    return false;
  }
  resolve_final_path(marked_path, own_path_capacity);
  shorten_directory_part(marked_path, own_path_capacity);
  return compare_wide(marked_path, get_own_path(true)) == 0;
}

}  // namespace

Role determine_role(uint32_t* parent_id) {
  char16_t* marker = env_get(parent_marker_variable);
  if (marker == nullptr) return Role::parent;
  ParsedDecimal parsed = parse_decimal(marker);
  if (parsed.out_of_range || parsed.end == marker || *parsed.end != 0) return Role::parent;
  auto process_id = static_cast<uint32_t>(static_cast<int32_t>(parsed.value));
  os::Handle process =
      os::OpenProcess(os::PROCESS_QUERY_INFORMATION | os::PROCESS_VM_READ, 0, process_id);
  if (process == nullptr) return Role::parent;
  bool same = runs_own_executable(process);
  os::close_handle(process);
  if (same && parent_id != nullptr) *parent_id = process_id;
  return same ? Role::child : Role::parent;
}

void prepare_parent_environment() {
  env_unset(start_time_variable);
  env_unset(time_us_variable);
  env_unset(random_variable);
  char text[128];
  snprintf(text, sizeof text, "%d", static_cast<int32_t>(os::current_process_id()));
  char16_t wide[128];
  size_t length = 0;
  for (const char* byte = text; *byte != 0; ++byte) {
    if (length + 1 >= sizeof wide / sizeof wide[0]) silent_abort();
    if (!widen_narrow_char(*byte, &wide[length])) silent_abort();
    ++length;
  }
  wide[length] = 0;
  env_set(parent_marker_variable, wide);
}
