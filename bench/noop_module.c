#define _POSIX_C_SOURCE 200809L
/* The benchmark's application module: run_code returns at once. With
 * "hold FILE" it first writes the hand-over values it received into FILE and
 * waits until FILE is removed, so that the benchmark can start further
 * processes in the child role against its extraction directory. With
 * ONEFILE_BENCH_STAMP set it writes the monotonic clock at its call, in
 * nanoseconds, to standard output: the end of a start-up measured from exec. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "onefile/onefile.h"

int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  (void)module_path;
  if (getenv("ONEFILE_BENCH_STAMP") != NULL) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fflush(stdout);
  }
  if (argc < 3 || argv[1][0] != u'h') return 0;
  char path[4096];
  if (onefile_to_native(argv[2], path, sizeof path) >= sizeof path) return 1;
  char temporary[4200];
  snprintf(temporary, sizeof temporary, "%s.tmp", path);
  FILE* out = fopen(temporary, "w");
  if (out == NULL) return 1;
  const char* names[] = {"VARNEK_ONEFILE_PARENT", "VARNEK_ONEFILE_TIME_US",
                         "VARNEK_ONEFILE_RANDOM"};
  for (int n = 0; n < 3; ++n)
    fprintf(out, "%s=%s\n", names[n], getenv(names[n]) ? getenv(names[n]) : "");
  fclose(out);
  rename(temporary, path);
  struct timespec pause = {0, 10000000};
  while (access(path, F_OK) == 0) nanosleep(&pause, NULL);
  return 0;
}
