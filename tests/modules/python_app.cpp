// An application module that embeds Python 3.11, as real applications do: it
// links libpython, which it carries beside itself (RUNPATH $ORIGIN), and runs
// the interpreter on its arguments with its own folder as Python's home. The
// interpreter's extension modules (_json, _sqlite3) find its symbols only
// when the module was loaded with global symbols.
#include <Python.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "onefile/onefile.h"

extern "C" int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  std::string module = onefile::to_native(module_path);
  std::string home = module.substr(0, module.rfind('/'));
  setenv("PYTHONHOME", home.c_str(), 1);
  std::vector<std::string> arguments;
  for (int32_t i = 0; i < argc; ++i) arguments.push_back(onefile::to_native(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return Py_BytesMain(argc, pointers.data());
}
