/* What the packer writes beside an adapter and the adapter reads back: the
 * config files' names, their keys, and the one reader of their lines. Shared
 * by the C adapters and the C++ packer, as payload/format.h is the payload's.
 *
 * A config is UTF-8 text, one "key=value" per line ("\n" or "\r\n"). Unknown
 * keys are skipped, so that a later packer may add some; an empty value
 * counts as absent. */
#ifndef ONEFILE_ADAPTER_CONFIG_H
#define ONEFILE_ADAPTER_CONFIG_H

#include <stddef.h>
#include <string.h>

/* The exec adapter's: program=bin/tool, the program relative to the folder,
 * "/" between levels. */
#define ONEFILE_EXEC_CONFIG_NAME "onefile-exec.cfg"
#define ONEFILE_EXEC_PROGRAM_KEY "program"

/* The Python adapter's: script=main.py or module=package (the entry), and
 * version=3.11 (the folder of the standard library, python/lib/python3.11). */
#define ONEFILE_PYTHON_CONFIG_NAME "onefile-python.cfg"
#define ONEFILE_PYTHON_SCRIPT_KEY "script"
#define ONEFILE_PYTHON_MODULE_KEY "module"
#define ONEFILE_PYTHON_VERSION_KEY "version"

struct onefile_config_entry {
  const char* key;
  const char* value; /* set by onefile_parse_config; NULL when absent */
};

/* Finds each entry's value in text (closed by a 0 byte; each line's end is
 * overwritten with one, so that the values are strings within text). The
 * last line that names a key counts. */
static inline void onefile_parse_config(char* text, struct onefile_config_entry* entries,
                                        size_t count) {
  for (size_t i = 0; i < count; ++i) entries[i].value = NULL;
  char* line = text;
  while (*line != 0) {
    char* end = line + strcspn(line, "\r\n");
    char kept = *end;
    *end = 0;
    for (size_t i = 0; i < count; ++i) {
      size_t key_length = strlen(entries[i].key);
      if (strncmp(line, entries[i].key, key_length) == 0 && line[key_length] == '=') {
        entries[i].value = line[key_length + 1] != 0 ? line + key_length + 1 : NULL;
      }
    }
    line = kept == 0 ? end : end + 1;
  }
}

#endif
