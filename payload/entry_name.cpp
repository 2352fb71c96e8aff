#include "payload/entry_name.h"

namespace {

// Windows drops trailing dots and blanks from a component, so one made of
// them alone means ".", ".." or nothing there.
bool is_dot_component(const char16_t* start, const char16_t* end) {
  for (const char16_t* unit = start; unit < end; ++unit) {
    if (*unit != u'.' && *unit != u' ') return false;
  }
  return true;
}

}  // namespace

bool is_safe_entry_name(const char16_t* name) {
  const char16_t* component = name;
  for (const char16_t* unit = name;; ++unit) {
    if (*unit == u'\\' || *unit == 0) {
      if (is_dot_component(component, unit)) return false;
      if (*unit == 0) return true;
      component = unit + 1;
    } else if (*unit < 0x20 || *unit == 0x7F || *unit == u':' || *unit == u'/') {
      return false;
    }
  }
}
