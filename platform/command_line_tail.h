/* The text of a Windows command line after argument 0, as the system splits
 * it (argument 0 ends at the first blank outside quotes): the tail WinMain
 * gets, and what a program started in one's place is given. C and C++. */
#ifndef ONEFILE_COMMAND_LINE_TAIL_H
#define ONEFILE_COMMAND_LINE_TAIL_H

#include <wchar.h>

static inline const wchar_t* command_line_tail(const wchar_t* line) {
  int quoted = 0;
  while (*line != 0 && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

#endif
