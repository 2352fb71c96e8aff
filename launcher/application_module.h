#pragma once

#include <cstdint>

// The signature of the application module's exported entry.
using run_code_function = int32_t (*)(int32_t argument_count, char16_t** argument_vector,
                                      const char16_t* module_path);

// Child: loads the application module from the extraction directory and
// yields the result of its run_code.
uint32_t start_application_module();
