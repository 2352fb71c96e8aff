#include "paths/path_template.h"

#include <cstdint>
#include <cstdio>

#include "base/build_constants.h"
#include "base/copy_bounded.h"
#include "base/fatal.h"
#include "base/wide_text.h"
#include "paths/environment.h"
#include "paths/random_part.h"
#include "platform/os.h"
#include "platform/windows_time.h"

namespace {

constexpr size_t key_capacity = 1024;

struct Output {
  char16_t* buffer;
  size_t capacity;
  size_t length;  // the write position, always at the terminator

  size_t room_left() const { return capacity - length; }
  char16_t* write_position() const { return buffer + length; }

  void append(const char16_t* value) {
    copy_bounded(write_position(), value, room_left());
    length += wide_length(write_position());
  }

  // Narrow text widens one byte at a time, each to exactly one unit.
  void append_narrow(const char* text) {
    for (; *text != 0; ++text) {
      char16_t unit[2] = {0, 0};
      if (!widen_narrow_char(*text, &unit[0])) silent_abort();
      append(unit);
    }
  }

  void take_written_value() { length += wide_length(write_position()); }

  // Drops every separator at the end, including literal ones before the key.
  void trim_trailing_separators() {
    while (length > 0 && buffer[length - 1] == os::path_separator) buffer[--length] = 0;
  }
};

bool is_all_digits(const char16_t* text) {
  for (; *text != 0; ++text) {
    if (!is_decimal_digit(*text)) return false;
  }
  return true;
}

bool is_random_part(const char16_t* text) {
  size_t length = wide_length(text);
  for (size_t i = 0; i < length; ++i) {
    if (!is_base64url_char(text[i])) return false;
  }
  return length == random_part_length;
}

bool is_time_us(const char16_t* text) { return wide_length(text) == 6 && is_all_digits(text); }

// The wall clock as {TIME} gives it: 100-nanosecond intervals since
// 1601-01-01 UTC.
int64_t read_system_time() { return os::windows_ticks_from_unix_ns(os::get_system_time_ns()); }

// A hand-over value reaches a directory name: anything but its own form ends
// the process, as a tampered value could point the launcher elsewhere.
void append_handed_over(Output& out, const char16_t* value, bool (*is_valid)(const char16_t*)) {
  if (!is_valid(value)) silent_abort();
  out.append(value);
}

void append_stored(Output& out, const char* variable, const char* text) {
  char16_t wide[32];
  Output value{wide, sizeof wide / sizeof wide[0], 0};
  wide[0] = 0;
  value.append_narrow(text);
  env_set(variable, wide);
  out.append(wide);
}

void append_pid(Output& out) {
  if (char16_t* marker = env_get(parent_marker_variable)) {
    append_handed_over(out, marker, is_all_digits);
    return;
  }
  char text[128];
  snprintf(text, sizeof text, "%d", static_cast<int32_t>(os::current_process_id()));
  out.append_narrow(text);
}

void append_time_us(Output& out) {
  if (char16_t* value = env_get(time_us_variable)) {
    append_handed_over(out, value, is_time_us);
    return;
  }
  char text[32];
  snprintf(text, sizeof text, "%06d", static_cast<int32_t>((read_system_time() / 10) % 1000000));
  append_stored(out, time_us_variable, text);
}

void append_time(Output& out) {
  if (char16_t* value = env_get(start_time_variable)) {
    append_handed_over(out, value, is_all_digits);
    return;
  }
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(read_system_time()));
  append_stored(out, start_time_variable, text);
}

void append_random(Output& out) {
  if (char16_t* value = env_get(random_variable)) {
    append_handed_over(out, value, is_random_part);
    return;
  }
  char16_t part[random_part_length + 1];
  make_random_part(part);
  env_set(random_variable, part);
  out.append(part);
}

bool append_known_folder(Output& out, os::KnownFolder folder) {
  char16_t path[os::known_folder_capacity];
  path[0] = 0;
  if (!os::get_known_folder(folder, path)) return false;
  out.append(path);
  return true;
}

// The file the launcher runs from, by the full path the system gives it: the
// same in the parent and in the child, which starts through that very file,
// however the user started the parent (by bare name from PATH, through a
// link, from another folder). Never relative to the current folder.
void append_program(Output& out) {
  auto room = static_cast<uint32_t>(out.room_left());
  uint32_t length = os::GetModuleFileNameW(nullptr, out.write_position(), room);
  if (length == 0 || length >= room) silent_abort();
  out.take_written_value();
}

bool expand_program_into(Output& out) {
  if (!expand_path_template(out.write_position(), u"{PROGRAM}", out.room_left())) return false;
  return true;
}

bool append_program_base(Output& out) {
  if (!expand_program_into(out)) return false;
  char16_t* value = out.write_position();
  size_t n = wide_length(value);
  if (n >= 4 && equal_wide_ignoring_ascii_case(value + n - 4, u".exe")) value[n - 4] = 0;
  out.take_written_value();
  return true;
}

bool append_program_dir(Output& out) {
  if (!expand_program_into(out)) return false;
  char16_t* value = out.write_position();
  size_t n = wide_length(value);
  while (n > 0 && value[n - 1] != os::path_separator) --n;
  if (n > 0) value[n - 1] = 0;
  out.take_written_value();
  return true;
}

// Appends the value of one key; false for an unknown key or a failed lookup.
bool append_key(Output& out, const char16_t* key) {
  auto is = [key](const char16_t* name) { return equal_wide_ignoring_ascii_case(key, name); };
  if (is(u"TEMP")) {
    // A temp folder that cannot be found, or does not fit, fails the
    // expansion: an empty value would put the directory at the root.
    uint32_t length =
        os::get_temp_folder(static_cast<uint32_t>(out.room_left()), out.write_position());
    if (length == 0 || length >= out.room_left()) {
      *out.write_position() = 0;
      return false;
    }
    out.take_written_value();
    out.trim_trailing_separators();
  } else if (is(u"PROGRAM")) {
    append_program(out);
  } else if (is(u"PROGRAM_BASE")) {
    return append_program_base(out);
  } else if (is(u"PROGRAM_DIR")) {
    return append_program_dir(out);
  } else if (is(u"PID")) {
    append_pid(out);
  } else if (is(u"HOME") || is(u"CACHE_DIR")) {
    if (!append_known_folder(out,
                             is(u"HOME") ? os::KnownFolder::home : os::KnownFolder::local_data)) {
      return false;
    }
    out.trim_trailing_separators();
  } else if (is(u"COMPANY")) {
    out.append(onefile_company);
  } else if (is(u"PRODUCT")) {
    out.append(onefile_product);
  } else if (is(u"VERSION") || is(u"FILE_VERSION") || is(u"PRODUCT_VERSION")) {
    out.append(onefile_version);
  } else if (is(u"RANDOM")) {
    append_random(out);
  } else if (is(u"TIME_US")) {
    append_time_us(out);
  } else if (is(u"TIME")) {
    append_time(out);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool expand_path_template(char16_t* output, const char16_t* path_template, size_t capacity) {
  Output out{output, capacity, 0};
  output[0] = 0;
  char16_t key[key_capacity];
  size_t key_length = 0;
  bool key_too_long = false;
  bool collecting = false;
  for (const char16_t* unit = path_template; *unit != 0; ++unit) {
    if (*unit == u'{') {
      collecting = true;
      key_length = 0;
      key_too_long = false;
    } else if (*unit == u'}' && collecting) {
      collecting = false;
      key[key_length] = 0;
      if (key_too_long || !append_key(out, key)) return false;
    } else if (collecting) {
      if (key_length + 1 < key_capacity) {
        key[key_length++] = *unit;
      } else {
        key_too_long = true;  // no key is that long: the lookup fails
      }
    } else {
      // Literal text, a closing brace outside a key included. A "\" or a
      // "/" in a template separates levels on every system.
      if (out.room_left() < 2) return false;
      output[out.length++] = *unit == u'\\' || *unit == u'/' ? os::path_separator : *unit;
      output[out.length] = 0;
    }
  }
  return true;
}
