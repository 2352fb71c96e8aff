#define _POSIX_C_SOURCE 200809L
/* The benchmark's ordinary program, for the exec adapter: with
 * ONEFILE_BENCH_STAMP set it writes the monotonic clock at the start of main,
 * in nanoseconds, to standard output, and ends. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(void) {
  if (getenv("ONEFILE_BENCH_STAMP") != NULL) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  }
  return 0;
}
