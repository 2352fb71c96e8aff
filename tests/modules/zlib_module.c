/* A module linked against the system's zlib: it compresses its first
 * argument and back, and prints the library's version and the round trip
 * as "key=value" lines. Built without the sanitizers, so that a launcher
 * without them (as users run it) loads it. */
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "onefile/onefile.h"

ONEFILE_EXPORT int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  (void)module_path;
  char text[256] = "";
  if (argc > 1) onefile_to_native(argv[1], text, sizeof text);
  unsigned char packed[512];
  uLongf packed_length = sizeof packed;
  if (compress(packed, &packed_length, (const Bytef*)text, strlen(text) + 1) != Z_OK) return 3;
  char unpacked[256];
  uLongf unpacked_length = sizeof unpacked;
  if (uncompress((Bytef*)unpacked, &unpacked_length, packed, packed_length) != Z_OK) return 4;
  printf("zlib=%s\nround_trip=%s\n", zlibVersion(), unpacked);
  fflush(stdout);
  return 0;
}
