// A module that needs a library it was not packed with.
extern int missing_library_value();
extern "C" __attribute__((visibility("default"))) int run_code(int, char16_t**, const char16_t*) {
  return missing_library_value();
}
