// The Windows rules for joining arguments into one command line and for
// splitting a command line into arguments (those of CommandLineToArgvW and of
// the C runtime's start-up), shared by the launcher and the POSIX backend.
#pragma once

#include <cstddef>

// Appends one argument so that splitting gives it back exactly: quoted when
// it is empty or holds a blank, tab, line feed, vertical tab or double quote,
// copied unchanged otherwise. put(unit) appends one unit.
template <typename Put>
void quote_command_line_argument(const char16_t* argument, Put&& put) {
  bool needs_quotes = argument[0] == 0;
  for (const char16_t* unit = argument; *unit != 0; ++unit) {
    if (*unit == u' ' || *unit == u'\t' || *unit == u'\n' || *unit == u'\v' || *unit == u'"') {
      needs_quotes = true;
    }
  }
  if (!needs_quotes) {
    for (const char16_t* unit = argument; *unit != 0; ++unit) put(*unit);
    return;
  }
  put(u'"');
  for (const char16_t* unit = argument;; ++unit) {
    size_t backslashes = 0;
    while (*unit == u'\\') ++backslashes, ++unit;
    if (*unit == 0) {
      // Doubled, so that the closing quote is not taken as escaped.
      for (size_t i = 0; i < 2 * backslashes; ++i) put(u'\\');
      break;
    }
    if (*unit == u'"') {
      for (size_t i = 0; i < 2 * backslashes + 1; ++i) put(u'\\');
    } else {
      for (size_t i = 0; i < backslashes; ++i) put(u'\\');
    }
    put(*unit);
  }
  put(u'"');
}

// Splits command_line as CommandLineToArgvW does. Writes the arguments,
// each terminated, one after another into units (capacity at least the
// command line's length + 2 suffices), and their starts into starts (room for
// at least length / 2 + 2 entries suffices). Returns the count.
size_t split_command_line(const char16_t* command_line, char16_t* units, char16_t** starts);
