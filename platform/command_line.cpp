#include "platform/command_line.h"

namespace {

bool is_blank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

}  // namespace

size_t split_command_line(const char16_t* command_line, char16_t* units, char16_t** starts) {
  const char16_t* in = command_line;
  char16_t* out = units;
  size_t count = 0;

  // The program name: up to the next quote when it starts quoted, else up to
  // the next blank; backslashes and quotes have no special meaning in it.
  starts[count++] = out;
  if (*in == u'"') {
    for (++in; *in != 0 && *in != u'"'; ++in) *out++ = *in;
    if (*in == u'"') ++in;
  } else {
    for (; *in != 0 && !is_blank(*in); ++in) *out++ = *in;
  }
  *out++ = 0;

  for (;;) {
    while (is_blank(*in)) ++in;
    if (*in == 0) break;
    starts[count++] = out;
    bool quoted = false;
    while (*in != 0 && (quoted || !is_blank(*in))) {
      size_t backslashes = 0;
      while (*in == u'\\') ++backslashes, ++in;
      if (*in == u'"') {
        for (size_t i = 0; i < backslashes / 2; ++i) *out++ = u'\\';
        if (backslashes % 2 == 1) {
          *out++ = u'"';  // escaped quote
        } else if (quoted && in[1] == u'"') {
          *out++ = u'"';  // "" inside quotes stands for one quote
          ++in;
        } else {
          quoted = !quoted;
        }
        ++in;
      } else {
        for (size_t i = 0; i < backslashes; ++i) *out++ = u'\\';
        if (*in != 0 && (quoted || !is_blank(*in))) *out++ = *in++;
      }
    }
    *out++ = 0;
  }
  return count;
}
