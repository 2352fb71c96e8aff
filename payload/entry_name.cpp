#include "payload/entry_name.h"

#include "payload/format.h"

namespace {

bool consists_of(const char16_t* start, const char16_t* end, bool blanks_too) {
  for (const char16_t* unit = start; unit < end; ++unit) {
    if (*unit != u'.' && !(blanks_too && *unit == u' ')) return false;
  }
  return true;
}

// Empty, ".", "..", and on Windows any run of dots and blanks.
bool is_dot_component(const char16_t* start, const char16_t* end, os::System system) {
  if (system == os::System::windows) return consists_of(start, end, true);
  return end - start <= 2 && consists_of(start, end, false);
}

bool is_refused_unit(char16_t unit, os::System system) {
  if (unit < 0x20 || unit == 0x7F || unit == u'/') return true;
  return system == os::System::windows && unit == u':';
}

}  // namespace

bool is_safe_entry_name(const char16_t* name, os::System system) {
  const char16_t* component = name;
  for (const char16_t* unit = name;; ++unit) {
    if (*unit == archive_separator || *unit == 0) {
      if (is_dot_component(component, unit, system)) return false;
      if (*unit == 0) return true;
      component = unit + 1;
    } else if (is_refused_unit(*unit, system)) {
      return false;
    }
  }
}
