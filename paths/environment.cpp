/*
 * Narrow variable names are widened to the system's units and handed to the os layer. Reads go
 * through one static buffer, and the caller gets back a heap copy of the value.
 */
#include "paths/environment.h"

#include "base/fatal.h"
#include "base/wide_text.h"
#include "platform/os.h"

namespace {

constexpr size_t name_capacity = 40;
constexpr uint32_t value_capacity = 32768;

struct WideName {
  char16_t units[name_capacity];
};

WideName widen_name(const char* name) {
  WideName wide{};
  size_t length = 0;
  for (; name[length] != 0; ++length) {
    char16_t unit;
    if (!widen_narrow_char(name[length], &unit)) silent_abort();
    // The check comes before the store, so a name of up to 39 units fits with its terminator and a
    // 40th unit aborts.
    if (length + 1 >= name_capacity) silent_abort();
    wide.units[length] = unit;
  }
  wide.units[length] = 0;
  return wide;
}

}  // namespace

char16_t* env_get_wide(const char16_t* name) {
  static char16_t value[value_capacity];
  value[0] = 0;
  uint32_t length = os::get_environment_variable(name, value, value_capacity);
  if (length == 0 || length >= value_capacity) return nullptr;
  return duplicate_wide(value);
}

char16_t* env_get(const char* name) { return env_get_wide(widen_name(name).units); }

void env_set(const char* name, const char16_t* value) {
  os::set_environment_variable(widen_name(name).units, value);
}

void env_unset(const char* name) { os::set_environment_variable(widen_name(name).units, nullptr); }
