#include "payload/entry_name.h"

#include "payload/format.h"

namespace {

char16_t fold_ascii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

// Empty, ".", ".."; on Windows a component may not end in a dot or a blank
// either (Windows drops them, so "... " would mean "..", and "a." "a").
bool is_refused_component(const char16_t* start, const char16_t* end, os::System system) {
  if (start == end) return true;
  if (system == os::System::windows) return end[-1] == u'.' || end[-1] == u' ';
  return end - start <= 2 && start[0] == u'.' && (end - start == 1 || start[1] == u'.');
}

// A reserved device name, alone or with an extension and in any case: "CON",
// "nul.txt", "COM1.dll", "LPT\u00b9", "CONIN$", "CONOUT$", "CLOCK$". Windows
// opens the device for any of them.
bool is_device_name(const char16_t* start, const char16_t* end) {
  const char16_t* base_end = start;
  while (base_end < end && *base_end != u'.') ++base_end;
  while (base_end > start && base_end[-1] == u' ') --base_end;
  long length = base_end - start;
  // The first three letters, folded, against a reserved stem.
  auto starts_as = [&](const char16_t* stem) {
    return fold_ascii(start[0]) == stem[0] && fold_ascii(start[1]) == stem[1] &&
           fold_ascii(start[2]) == stem[2];
  };
  if (length == 3) {
    return starts_as(u"CON") || starts_as(u"PRN") || starts_as(u"AUX") || starts_as(u"NUL");
  }
  // The console's own names and the clock.
  auto is = [&](const char16_t* word) {
    long i = 0;
    for (; word[i] != 0 && i < length; ++i) {
      if (fold_ascii(start[i]) != word[i]) return false;
    }
    return word[i] == 0 && i == length;
  };
  if (is(u"CONIN$") || is(u"CONOUT$") || is(u"CLOCK$")) return true;
  if (length != 4 || !(starts_as(u"COM") || starts_as(u"LPT"))) return false;
  char16_t digit = start[3];
  return (digit >= u'1' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' ||
         digit == u'\u00b3';
}

bool is_refused_unit(char16_t unit, os::System system) {
  if (unit < 0x20 || unit == 0x7F || unit == u'/') return true;
  if (system != os::System::windows) return false;
  switch (unit) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_safe_entry_name(const char16_t* name, os::System system) {
  const char16_t* component = name;
  for (const char16_t* unit = name;; ++unit) {
    if (*unit == archive_separator || *unit == 0) {
      if (is_refused_component(component, unit, system)) return false;
      if (system == os::System::windows && is_device_name(component, unit)) return false;
      if (*unit == 0) return true;
      component = unit + 1;
    } else if (is_refused_unit(*unit, system)) {
      return false;
    }
  }
}
