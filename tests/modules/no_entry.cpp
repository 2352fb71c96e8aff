// A loadable module that exports no run_code.
extern "C" __attribute__((visibility("default"))) int something_else() { return 1; }
