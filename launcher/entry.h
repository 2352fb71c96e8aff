#pragma once

#include <cstdint>

// The launcher's entry, called with the process's arguments by the platform's
// start-up (wWinMain on Windows, main on POSIX). Yields the exit code.
uint32_t launcher_entry(int count, char16_t** vector);
