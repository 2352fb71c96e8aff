/* What the Linux adapters share: the launcher's UTF-16 text back as the
 * system's bytes, and a path joined below a folder (both malloc'ed; NULL
 * when memory is short). */
#ifndef ONEFILE_ADAPTER_NATIVE_PATHS_H
#define ONEFILE_ADAPTER_NATIVE_PATHS_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "onefile/onefile.h"

static inline char* native_of(const char16_t* text) {
  size_t length = onefile_to_native(text, NULL, 0);
  char* bytes = malloc(length + 1);
  if (bytes != NULL) onefile_to_native(text, bytes, length + 1);
  return bytes;
}

static inline char* joined(const char* folder, const char* relative) {
  size_t length = strlen(folder) + 1 + strlen(relative) + 1;
  char* path = malloc(length);
  if (path != NULL) snprintf(path, length, "%s/%s", folder, relative);
  return path;
}

#endif
