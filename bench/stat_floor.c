/* onefile-bench-stat FOLDER: the time, in nanoseconds, that a freshly
 * started process takes to look at the size and type of every file below
 * FOLDER with one fstatat each, every folder opened once: the least that a
 * start's check of a kept folder can cost. The list of files is made first
 * and not counted. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char** files;
static size_t file_count, file_capacity;
static size_t root_length;

static int collect(const char* path, const struct stat* status, int type, struct FTW* where) {
  (void)status;
  (void)where;
  if (type != FTW_F) return 0;
  if (file_count == file_capacity) {
    file_capacity = file_capacity ? 2 * file_capacity : 1024;
    files = realloc(files, file_capacity * sizeof *files);
    if (files == NULL) return 1;
  }
  files[file_count] = strdup(path + root_length + 1);
  return files[file_count++] == NULL;
}

/* Files of one folder together. */
static int by_folder(const void* left, const void* right) {
  const char* a = *(char* const*)left;
  const char* b = *(char* const*)right;
  const char* a_end = strrchr(a, '/');
  const char* b_end = strrchr(b, '/');
  size_t a_length = a_end ? (size_t)(a_end - a) : 0;
  size_t b_length = b_end ? (size_t)(b_end - b) : 0;
  int order = strncmp(a, b, a_length < b_length ? a_length : b_length);
  if (order != 0) return order;
  if (a_length != b_length) return a_length < b_length ? -1 : 1;
  return strcmp(a, b);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root_length = strlen(argv[1]);
  if (nftw(argv[1], collect, 64, FTW_PHYS) != 0) return 1;
  qsort(files, file_count, sizeof *files, by_folder);
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 1;

  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int folder = root;
  char folder_name[4096] = "";
  size_t found = 0;
  for (size_t i = 0; i < file_count; ++i) {
    char* slash = strrchr(files[i], '/');
    const char* base = files[i];
    if (slash != NULL) {
      *slash = 0;
      if (folder == root || strcmp(folder_name, files[i]) != 0) {
        if (folder != root) close(folder);
        folder = openat(root, files[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        snprintf(folder_name, sizeof folder_name, "%s", files[i]);
      }
      base = slash + 1;
    } else if (folder != root) {
      close(folder);
      folder = root;
    }
    struct stat status;
    if (folder >= 0 && fstatat(folder, base, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      ++found;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (found != file_count) return 1;
  printf("%lld\n", (long long)((end.tv_sec - start.tv_sec) * 1000000000LL +
                               (end.tv_nsec - start.tv_nsec)));
  return 0;
}
