// The decoder's memory: its large blocks (the window it keeps, 64 MiB for a
// large archive) come from os::allocate_large, in huge pages where the
// system gives them, so that filling the window faults a few dozen times
// instead of some sixteen thousand; small ones from malloc.
#pragma once

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

ZSTD_customMem decoder_memory();
