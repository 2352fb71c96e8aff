// Shared by the fuzz targets: where a failure reporter returns to.
#pragma once

#include <csetjmp>

enum class FatalKind { none = 0, message = 1, abort = 2 };

// Set by a fuzz target before it calls into the launcher.
extern std::jmp_buf fuzz_run_end;
