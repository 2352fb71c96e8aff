// Runs a helper program of the build machine (the Python interpreter,
// patchelf, the cross compiler) and collects what it prints.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int start_error = 0;     // errno of a program that could not start (ENOENT: not found)
  bool succeeded = false;  // started and exited with 0
  std::string output;      // its standard output (and standard error, where asked)
};

// arguments[0] is looked for on PATH unless it holds a "/". Without
// with_errors its standard error stays the packer's.
ProgramRun run_program(const std::vector<std::string>& arguments, bool with_errors = false);
