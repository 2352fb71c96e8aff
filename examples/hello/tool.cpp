// An ordinary program (no run_code) that uses the example's library and a
// data file beside it: packed with the exec adapter (onefile-pack --exec,
// or EXEC in onefile_add_executable).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "greet.h"

int main(int argc, char** argv) {
  std::cout << make_greeting("tool") << "\n";
  for (int i = 1; i < argc; ++i) std::cout << "argument: " << argv[i] << "\n";
  return argc > 2 && std::string(argv[1]) == "--exit" ? std::atoi(argv[2]) : 0;
}
