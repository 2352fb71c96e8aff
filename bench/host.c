/* The least a program needs to run an application module: load it by its
 * path and call its run_code. The benchmark's baseline for the child start. */
#include <dlfcn.h>
#include <stdint.h>
#include <uchar.h>
#include <stdio.h>
#include <stdlib.h>

typedef int32_t (*run_code_function)(int32_t, char16_t**, const char16_t*);

static char16_t* widen(const char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  char16_t* wide = malloc((length + 1) * sizeof(char16_t));
  for (size_t i = 0; i <= length; ++i) wide[i] = (unsigned char)text[i];
  return wide;
}

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) return 101;
  run_code_function run_code = (run_code_function)dlsym(module, "run_code");
  if (run_code == NULL) return 102;
  char16_t** vector = malloc(sizeof(char16_t*) * (size_t)argc);
  for (int i = 0; i < argc; ++i) vector[i] = widen(argv[i]);
  return run_code(argc - 1, vector + 1, vector[1]);
}
