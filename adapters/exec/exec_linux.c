/* The exec adapter for Linux: the application module that runs an ordinary
 * program the archive carries. It replaces its own process with the program
 * (execve), so that the program gets the user's arguments, environment,
 * standard streams and signals directly, and the launcher's parent waits for
 * it and removes the folder afterwards. The program's argument 0 is the
 * launcher's name as the user typed it (a busybox link picks its applet by
 * it); /proc/self/exe names the program in the folder. Libraries: the
 * packer gave the program and its carried libraries a RUNPATH relative to
 * $ORIGIN, so the environment stays the user's, LD_LIBRARY_PATH included. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../adapter_config.h"
#include "../linux_adapter.h"
#include "onefile/onefile.h"

extern char** environ;

/* The loader finds a program's own folder ($ORIGIN) through /proc/self/exe;
 * where /proc is missing (a chroot, a sandbox) it takes LD_ORIGIN_PATH
 * instead, which it reads only then. */
static void name_origin_without_proc(const char* program) {
  char target[2];
  if (readlink("/proc/self/exe", target, sizeof target) >= 0) return;
  char* folder = strdup(program);
  char* slash = folder != NULL ? strrchr(folder, '/') : NULL;
  if (slash == NULL) return;
  *slash = 0;
  setenv("LD_ORIGIN_PATH", folder, 1);
  free(folder);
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
  struct onefile_config_entry program_entry = {ONEFILE_EXEC_PROGRAM_KEY, NULL};
  if (text != NULL) onefile_parse_config(text, &program_entry, 1);
  if (program_entry.value == NULL) {
    fprintf(stderr, "onefile-exec: cannot read %s/%s\n", folder, ONEFILE_EXEC_CONFIG_NAME);
    return 127;
  }
  char* program = joined(folder, program_entry.value);
  char** arguments = calloc((size_t)argc + 1, sizeof *arguments);
  if (program == NULL || arguments == NULL) return 127;
  const char* typed = getenv("VARNEK_ORIGINAL_ARGV0");
  arguments[0] = typed != NULL && typed[0] != 0 ? (char*)typed : program;
  for (int32_t i = 1; i < argc; ++i) {
    arguments[i] = native_of(argv[i]);
    if (arguments[i] == NULL) return 127;
  }
  name_origin_without_proc(program);
  fflush(NULL);
  execve(program, arguments, environ);
  int error = errno;
  fprintf(stderr, "onefile-exec: cannot run '%s': %s\n", program_entry.value, strerror(error));
  return error == ENOENT ? 127 : 126;
}
