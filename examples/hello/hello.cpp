// The example application module. The launcher calls run_code with the
// arguments, the argument vector (argument 0 is the launcher's full path) and
// the module's own path, and hands its result on as the exit code.
//
// Paths that the launcher hands over (the module path, VARNEK_ONEFILE_DIRECTORY)
// are written with "\" between levels on every platform; on Linux a "/"
// stands for each "\".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "greet.h"

namespace {

std::string to_utf8(const char16_t* text) {
  std::string out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string to_native_path(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

const char* environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "(not set)";
}

}  // namespace

#ifdef _WIN32
#define RUN_CODE_EXPORT __declspec(dllexport)
#else
#define RUN_CODE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" RUN_CODE_EXPORT int32_t run_code(int32_t argc, char16_t** argv,
                                            const char16_t* module_path) {
  int32_t exit_code = 0;
  printf("%s\n", make_greeting("example").c_str());
  printf("arguments: %d\n", argc);
  for (int32_t i = 0; i < argc; ++i) {
    std::string argument = to_utf8(argv[i]);
    printf("  [%d] <%s>\n", i, argument.c_str());
    if (argument == "--exit" && i + 1 < argc) exit_code = atoi(to_utf8(argv[i + 1]).c_str());
  }
  std::string module = to_native_path(to_utf8(module_path));
  printf("module path: %s\n", module.c_str());
  printf("VARNEK_ONEFILE_DIRECTORY: %s\n", environment("VARNEK_ONEFILE_DIRECTORY"));
  printf("VARNEK_ORIGINAL_ARGV0: %s\n", environment("VARNEK_ORIGINAL_ARGV0"));

  std::string folder = module.substr(0, module.rfind('/'));
  std::ifstream data(folder + "/data/greeting.txt");
  std::string line;
  std::getline(data, line);
  printf("data/greeting.txt: %s\n", data ? line.c_str() : "(missing)");
  printf("returning %d\n", exit_code);
  fflush(stdout);
  return exit_code;
}
