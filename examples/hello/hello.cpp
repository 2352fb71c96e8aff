// The example application module. The launcher calls run_code with the
// arguments, the argument vector (argument 0 is the launcher's full path) and
// the module's own path, and hands its result on as the exit code.
//
// The paths the launcher hands over (the module path, VARNEK_ONEFILE_DIRECTORY)
// are the system's own: "\" between levels on Windows, "/" on Linux.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "greet.h"
#include "onefile/onefile.h"

namespace {

const char* environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "(not set)";
}

}  // namespace

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

extern "C" int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  int32_t exit_code = 0;
  printf("%s\n", make_greeting("example").c_str());
  printf("arguments: %d\n", argc);
  for (int32_t i = 0; i < argc; ++i) {
    std::string argument = onefile::to_native(argv[i]);
    printf("  [%d] <%s>\n", i, argument.c_str());
    if (argument == "--exit" && i + 1 < argc)
      exit_code = atoi(onefile::to_native(argv[i + 1]).c_str());
  }
  std::string module = onefile::to_native(module_path);
  printf("module path: %s\n", module.c_str());
  printf("VARNEK_ONEFILE_DIRECTORY: %s\n", environment("VARNEK_ONEFILE_DIRECTORY"));
  printf("VARNEK_ORIGINAL_ARGV0: %s\n", environment("VARNEK_ORIGINAL_ARGV0"));

  std::string folder = module.substr(0, module.rfind(separator));
  std::ifstream data(folder + separator + "data" + separator + "greeting.txt");
  std::string line;
  std::getline(data, line);
  printf("data/greeting.txt: %s\n", data ? line.c_str() : "(missing)");
  printf("returning %d\n", exit_code);
  fflush(stdout);
  return exit_code;
}
