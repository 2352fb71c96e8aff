/*
 * Classifies template keys by matching the text between braces against two name lists: one of
 * per-run keys and one of the rest. Only the key's ASCII letters are upper-cased during matching,
 * so the lists must be written in upper case.
 */
#include "paths/template_kind.h"

#include <cstddef>

namespace {

constexpr const char16_t* per_run_keys[] = {u"PID", u"TIME_US", u"RANDOM", u"TIME"};
constexpr const char16_t* other_keys[] = {
    u"TEMP",    u"PROGRAM", u"PROGRAM_BASE", u"PROGRAM_DIR",  u"HOME",           u"CACHE_DIR",
    u"COMPANY", u"PRODUCT", u"VERSION",      u"FILE_VERSION", u"PRODUCT_VERSION"};

char16_t to_upper_ascii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool key_is(const char16_t* key, const char16_t* end, const char16_t* name) {
  for (; key != end; ++key, ++name) {
    // A name that ends before the key fails here, and one that runs past the key fails after the
    // loop: {pid} matches PID, {PIDX} does not.
    if (*name == 0 || to_upper_ascii(*key) != *name) return false;
  }
  return *name == 0;
}

bool is_one_of(const char16_t* key, const char16_t* end, const char16_t* const* names,
               size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (key_is(key, end, names[i])) return true;
  }
  return false;
}

}  // namespace

bool is_known_template_key(const char16_t* key, const char16_t* end) {
  return is_one_of(key, end, per_run_keys, sizeof per_run_keys / sizeof per_run_keys[0]) ||
         is_one_of(key, end, other_keys, sizeof other_keys / sizeof other_keys[0]);
}

bool names_per_run_directory(const char16_t* path_template) {
  const char16_t* key = nullptr;
  for (const char16_t* unit = path_template; *unit != 0; ++unit) {
    if (*unit == u'{') {
      // A new opening brace starts the key again, so in {{PID} only PID is checked.
      key = unit + 1;
    } else if (*unit == u'}' && key != nullptr) {
      if (is_one_of(key, unit, per_run_keys, sizeof per_run_keys / sizeof per_run_keys[0])) {
        return true;
      }
      // A closing brace with no opening brace before it is ignored. Text after an unclosed brace
      // is never checked, so {RANDOM without its closing brace gives false.
      key = nullptr;
    }
  }
  return false;
}
