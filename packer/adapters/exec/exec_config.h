/* What the exec adapter runs, as the packer writes it beside the adapter
 * ("onefile-exec.cfg", UTF-8, one "key=value" per line):
 *   program=bin/tool   the program, relative to the folder, "/" between levels
 * Unknown keys are skipped, so that a later packer may add some. */
#ifndef ONEFILE_EXEC_CONFIG_H
#define ONEFILE_EXEC_CONFIG_H

#include <stddef.h>
#include <string.h>

#define ONEFILE_EXEC_CONFIG_NAME "onefile-exec.cfg"

struct onefile_exec_config {
  const char* program;
};

/* Splits text (closed by a 0 byte; changed in place) into the config; 0 when
 * no program is named. */
static inline int onefile_parse_exec_config(char* text, struct onefile_exec_config* config) {
  char* line = text;
  config->program = NULL;
  while (*line != 0) {
    char* end = line + strcspn(line, "\r\n");
    char kept = *end;
    *end = 0;
    if (strncmp(line, "program=", 8) == 0 && line[8] != 0) {
      config->program = line + 8;
    }
    line = kept == 0 ? end : end + 1;
  }
  return config->program != NULL;
}

#endif
