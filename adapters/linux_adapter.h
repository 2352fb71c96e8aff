/* What the Linux adapters share: the launcher's UTF-16 text back as the
 * system's bytes, a path joined below a folder, and a file beside the
 * adapter read whole (each malloc'ed; NULL when memory is short or the
 * file cannot be read). */
#ifndef ONEFILE_LINUX_ADAPTER_H
#define ONEFILE_LINUX_ADAPTER_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

/* The whole file, closed by a 0 byte. */
static inline char* read_file_beside(const char* folder, const char* name) {
  char* path = joined(folder, name);
  int fd = path != NULL ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  free(path);
  if (fd < 0) return NULL;
  size_t capacity = 4096, used = 0;
  char* text = malloc(capacity);
  while (text != NULL) {
    if (used + 1 == capacity) {
      char* larger = realloc(text, capacity *= 2);
      if (larger == NULL) free(text);
      text = larger;
      if (text == NULL) break;
    }
    ssize_t got = read(fd, text + used, capacity - used - 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) {
        free(text);
        text = NULL;
      }
      break;
    }
    used += (size_t)got;
  }
  close(fd);
  if (text != NULL) text[used] = 0;
  return text;
}

#endif
