// Fuzz target: arbitrary path templates, hand-over values and program names
// through expand_path_template, with capacities from 1 to 4096 units. The
// output must stay terminated within its capacity; every failure must come
// through a failure reporter.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "paths/environment.h"
#include "paths/path_template.h"
#include "paths/program_arguments.h"
#include "platform/os.h"
#include "platform/unicode.h"

namespace {

std::u16string widen(const std::string& bytes) {
  std::u16string out(convert_utf8_to_utf16(bytes.c_str(), nullptr, 0), u'\0');
  convert_utf8_to_utf16(bytes.c_str(), out.data(), out.size() + 1);
  return out;
}

void set_or_unset(const char* name, const std::string& value) {
  if (value.empty()) {
    env_unset(name);
  } else {
    env_set(name, widen(value).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t capacity = 1 + ((data[0] << 8 | data[1]) % 4096);
  // The rest: template, parent marker, microseconds, random part, program
  // name, separated by zero bytes.
  std::vector<std::string> parts(5);
  size_t part = 0;
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0) {
      if (++part == parts.size()) break;
    } else {
      parts[part] += static_cast<char>(data[i]);
    }
  }
  set_or_unset(parent_marker_variable, parts[1]);
  set_or_unset(time_us_variable, parts[2]);
  set_or_unset(random_variable, parts[3]);
  env_unset(start_time_variable);
  static std::u16string program;
  static char16_t* vector[2];
  program = widen(parts[4]);
  vector[0] = parts[4] == "-" ? nullptr : program.data();
  argument_count = 1;
  argument_vector = vector;

  std::u16string path_template = widen(parts[0]);
  std::vector<char16_t> output(capacity + 16, u'#');
  if (setjmp(fuzz_run_end) == 0) {
    expand_path_template(output.data(), path_template.c_str(), capacity);
    // Terminated within its capacity, whatever the outcome.
    bool terminated = false;
    for (size_t i = 0; i < capacity && !terminated; ++i) terminated = output[i] == 0;
    if (!terminated) {
      fprintf(stderr, "output not terminated within its capacity\n");
      abort();
    }
  }
  for (size_t i = capacity; i < output.size(); ++i) {
    if (output[i] != u'#') {
      fprintf(stderr, "written past the capacity\n");
      abort();
    }
  }
  return 0;
}
