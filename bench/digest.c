/* onefile-bench-digest FILE: the time, in nanoseconds, that the launcher's
 * check of a payload block takes: XXH64 (zstd's) over the block, read into
 * memory first. The median of nine. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

unsigned long long ZSTD_XXH64(const void* input, size_t length, unsigned long long seed);

static int compare(const void* left, const void* right) {
  long long a = *(const long long*)left, b = *(const long long*)right;
  return (a > b) - (a < b);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) return 1;
  long size = ftell(file);
  rewind(file);
  char* block = malloc((size_t)size);
  if (block == NULL || fread(block, 1, (size_t)size, file) != (size_t)size) return 1;
  fclose(file);
  long long times[9];
  for (int i = 0; i < 9; ++i) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ZSTD_XXH64(block, (size_t)size, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    times[i] = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  }
  qsort(times, 9, sizeof times[0], compare);
  printf("%lld\n", times[4]);
  return 0;
}
