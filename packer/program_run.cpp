/*
 * Runs a program with its standard output, and optionally its standard error, sent into a pipe,
 * and reads that pipe to its end before waiting for the child. The pipe carries O_CLOEXEC, so the
 * child keeps only the copies that dup2 places on descriptors 1 and 2. ProgramRun records either
 * the error number that stopped the start or whether the program exited with status 0.
 */
#include "packer/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

ProgramRun run_program(const std::vector<std::string>& arguments, bool with_errors) {
  ProgramRun run;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    run.start_error = errno;
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  if (with_errors) posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  // posix_spawn takes non-const char pointers, so the arguments are copied and pointers into the
  // copies are passed. The arguments must hold at least the program.
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string& program = arguments.front();
  pid_t child = 0;
  run.start_error =
      program.find('/') != std::string::npos
          ? posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
          : posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never return 0 and the loop below would
  // never end.
  close(output[1]);
  char buffer[4096];
  // If the start failed, nothing is read, and the read end is still closed.
  for (ssize_t got; run.start_error == 0 && (got = read(output[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(output[0]);
  if (run.start_error != 0) return run;
  int status = 0;
  // The child is always reaped, with a retry when a signal interrupts waitpid.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal is not WIFEXITED, so it does not count as succeeded.
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}
