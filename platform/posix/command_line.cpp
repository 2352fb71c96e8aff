// The process's command line as Windows keeps it: the arguments joined by
// the Windows quoting rules, split again by the same rules.
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/posix/system_call_table.h"

namespace posix {
namespace {

std::u16string command_line_text;

// The program name is read back up to the next quote or blank, without
// escapes: quotes cannot stand in it, so they are left out.
void append_program_name(std::u16string& line, const std::u16string& name) {
  std::u16string kept;
  bool has_blank = name.empty();
  for (char16_t unit : name) {
    if (unit == u'"') continue;
    if (unit == u' ' || unit == u'\t') has_blank = true;
    kept += unit;
  }
  line += has_blank ? u"\"" + kept + u"\"" : kept;
}

}  // namespace

void keep_program_arguments(int count, char** vector) {
  command_line_text.clear();
  for (int i = 0; i < count; ++i) {
    std::u16string argument = to_utf16(vector[i]);
    if (i == 0) {
      append_program_name(command_line_text, argument);
      continue;
    }
    command_line_text += u' ';
    quote_command_line_argument(argument.c_str(), [](char16_t unit) { command_line_text += unit; });
  }
}

LPWSTR GetCommandLineW() { return command_line_text.data(); }

LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) {
  // One block, as the system gives it: the pointers, then the texts.
  size_t length = 0;
  while (command_line[length] != 0) ++length;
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
