// The process's command line as Windows keeps it: the arguments joined by
// the Windows quoting rules, split again by the same rules.
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

// The command line, grown as the arguments are added; nullptr until kept.
char16_t* command_line_text;
size_t command_line_length;
size_t command_line_capacity;
bool command_line_short_of_memory;

void append(char16_t unit) {
  if (command_line_length + 2 > command_line_capacity) {
    size_t capacity = command_line_capacity < 64 ? 64 : 2 * command_line_capacity;
    void* grown = realloc(command_line_text, capacity * sizeof(char16_t));
    if (grown == nullptr) {
      command_line_short_of_memory = true;
      return;
    }
    command_line_text = static_cast<char16_t*>(grown);
    command_line_capacity = capacity;
  }
  command_line_text[command_line_length++] = unit;
  command_line_text[command_line_length] = 0;
}

// The program name is read back up to the next quote or blank, without
// escapes: quotes cannot stand in it, so they are left out.
void append_program_name(const char16_t* name) {
  bool has_blank = name[0] == 0;
  for (const char16_t* unit = name; *unit != 0; ++unit) {
    if (*unit == u' ' || *unit == u'\t') has_blank = true;
  }
  if (has_blank) append(u'"');
  for (const char16_t* unit = name; *unit != 0; ++unit) {
    if (*unit != u'"') append(*unit);
  }
  if (has_blank) append(u'"');
}

}  // namespace

bool keep_program_arguments(int count, char16_t** vector) {
  command_line_length = 0;
  if (command_line_text != nullptr) command_line_text[0] = 0;
  command_line_short_of_memory = false;
  for (int i = 0; i < count; ++i) {
    if (i == 0) {
      append_program_name(vector[i]);
      continue;
    }
    append(u' ');
    quote_command_line_argument(vector[i], [](char16_t unit) { append(unit); });
  }
  return !command_line_short_of_memory;
}

LPWSTR GetCommandLineW() {
  static char16_t empty_line[1] = {0};  // before the arguments are kept
  return command_line_text != nullptr ? command_line_text : empty_line;
}

LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) {
  // One block, as the system gives it: the pointers, then the texts.
  size_t length = wide_length(command_line);
  size_t most_arguments = length / 2 + 2;
  size_t bytes = most_arguments * sizeof(char16_t*) + (length + 2) * sizeof(char16_t);
  void* block = malloc(bytes);
  if (block == nullptr) {
    set_error_with_text(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return nullptr;
  }
  auto** starts = static_cast<char16_t**>(block);
  auto* units = reinterpret_cast<char16_t*>(starts + most_arguments);
  *count = static_cast<int>(split_command_line(command_line, units, starts));
  return starts;
}

}  // namespace posix
