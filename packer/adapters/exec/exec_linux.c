/* The exec adapter for Linux: the application module that runs an ordinary
 * program the archive carries. It replaces its own process with the program
 * (execve), so that the program gets the user's arguments, environment,
 * standard streams and signals directly, and the launcher's parent waits for
 * it and removes the folder afterwards. The program's argument 0 is the
 * launcher's name as the user typed it (a busybox link picks its applet by
 * it); /proc/self/exe names the program in the folder. Libraries: the
 * folder and the library folders the packer found come first in
 * LD_LIBRARY_PATH, the user's value after them. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../linux_adapter.h"
#include "exec_config.h"
#include "onefile/onefile.h"

extern char** environ;

/* The folder, then each library folder below it, then the user's own value;
 * folders the loader would split (":") are left out. */
static void set_library_search(const char* folder, const struct onefile_exec_config* config) {
  const char* user = getenv("LD_LIBRARY_PATH");
  size_t length = strlen(folder) + 2 + (user != NULL ? strlen(user) : 0);
  for (int i = 0; i < config->library_count; ++i) {
    length += strlen(folder) + strlen(config->libraries[i]) + 2;
  }
  char* value = malloc(length);
  if (value == NULL) return;
  value[0] = 0;
  if (strchr(folder, ':') == NULL) {
    strcat(value, folder);
    for (int i = 0; i < config->library_count; ++i) {
      if (strchr(config->libraries[i], ':') != NULL) continue;
      strcat(value, ":");
      strcat(value, folder);
      strcat(value, "/");
      strcat(value, config->libraries[i]);
    }
  }
  if (user != NULL && user[0] != 0) {
    if (value[0] != 0) strcat(value, ":");
    strcat(value, user);
  }
  if (value[0] != 0) setenv("LD_LIBRARY_PATH", value, 1);
  free(value);
}

ONEFILE_EXPORT int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  char* folder = native_of(module_path);
  char* slash = folder != NULL ? strrchr(folder, '/') : NULL;
  if (slash == NULL) {
    fputs("onefile-exec: cannot find its own folder\n", stderr);
    return 127;
  }
  *slash = 0;
  char* text = read_file_beside(folder, ONEFILE_EXEC_CONFIG_NAME);
  struct onefile_exec_config config;
  if (text == NULL || !onefile_parse_exec_config(text, &config)) {
    fprintf(stderr, "onefile-exec: cannot read %s/%s\n", folder, ONEFILE_EXEC_CONFIG_NAME);
    return 127;
  }
  char* program = joined(folder, config.program);
  char** arguments = calloc((size_t)argc + 1, sizeof *arguments);
  if (program == NULL || arguments == NULL) return 127;
  const char* typed = getenv("VARNEK_ORIGINAL_ARGV0");
  arguments[0] = typed != NULL && typed[0] != 0 ? (char*)typed : program;
  for (int32_t i = 1; i < argc; ++i) {
    arguments[i] = native_of(argv[i]);
    if (arguments[i] == NULL) return 127;
  }
  set_library_search(folder, &config);
  fflush(NULL);
  execve(program, arguments, environ);
  int error = errno;
  fprintf(stderr, "onefile-exec: cannot run '%s': %s\n", config.program, strerror(error));
  return error == ENOENT ? 127 : 126;
}
