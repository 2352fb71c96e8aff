// An ordinary program for the exec adapter's tests, linked against a library
// of the tests (no RUNPATH: only a search that includes the carried copy
// finds it). argv[1] chooses what it does; facts go to standard output as
// "key=value" lines.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int missing_library_value();

namespace {

void print_hex(const char* key, const char* text) {
  printf("%s=", key);
  for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte != 0;
       ++byte) {
    printf("%02x", *byte);
  }
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "";
  if (strcmp(command, "args") == 0) {
    print_hex("argv0", argv[0]);
    for (int i = 2; i < argc; ++i) print_hex("arg", argv[i]);
    char exe[4096] = {};
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    printf("exe=%s\n", length > 0 ? exe : "?");
    printf("library=%d\n", missing_library_value());
    const char* user = getenv("ONEFILE_TEST_VALUE");
    printf("user-value=%s\n", user != nullptr ? user : "(unset)");
    return 0;
  }
  if (strcmp(command, "cat") == 0) {
    int c;
    while ((c = getchar()) != EOF) putchar(c);
    return 0;
  }
  if (strcmp(command, "exit") == 0 && argc > 2) return atoi(argv[2]);
  if (strcmp(command, "signal") == 0 && argc > 2) {
    int number = atoi(argv[2]);
    signal(number, SIG_DFL);
    fflush(stdout);
    raise(number);
    return 99;
  }
  return 64;
}
