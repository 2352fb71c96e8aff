// Packing applications and running the executables, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/hex.h"

struct RunResult {
  int status;  // as waitpid reports it
  std::string out;
  std::string err;

  bool exited() const;
  int exit_code() const;  // -1 when it did not exit
  bool signalled_by(int signal_number) const;
  // Values of the probe module's "key=value" lines, in order.
  std::vector<std::string> values(const std::string& key) const;
  std::string value(const std::string& key) const;
};

struct RunOptions {
  std::map<std::string, std::string> environment;  // added to or replacing the inherited one
  std::vector<std::string> unset;
  std::filesystem::path directory;     // current directory; inherited when empty
  std::filesystem::path descriptor_3;  // opened for reading as descriptor 3 when set
};

// Starts program with the arguments (argv[0] given separately), output into
// files below work; returns the pid. wait_for() collects it.
pid_t start_program(const std::filesystem::path& program, const std::string& argv0,
                    const std::vector<std::string>& arguments, const RunOptions& options,
                    const std::filesystem::path& work);
RunResult wait_for(pid_t pid, const std::filesystem::path& work);

RunResult run_program(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const RunOptions& options,
                      const std::filesystem::path& work);

// Whether a user and mount namespace of the test's own can be made here, for
// tests that mount file systems of their own.
bool mount_namespaces_available(const std::filesystem::path& work);
// Runs the shell script as root of a user and mount namespace of its own,
// with the arguments as $0, $1, ...
RunResult run_in_mount_namespace(const std::string& script,
                                 const std::vector<std::string>& arguments,
                                 const RunOptions& options, const std::filesystem::path& work);

// Runs the executable on a pseudo-terminal of its own with TMPDIR=temp,
// types Ctrl-C once the application has written its id into ready, and
// yields the status as waitpid reports it and what the terminal showed.
int run_with_ctrl_c(const std::filesystem::path& executable,
                    const std::vector<std::string>& arguments, const std::filesystem::path& temp,
                    const std::filesystem::path& ready, std::string* output);

// Runs onefile-pack; returns its result.
RunResult pack(const std::vector<std::string>& arguments, const std::filesystem::path& work);

// Waits until a process (the probe module) has written its id into the file.
pid_t wait_for_pid_file(const std::filesystem::path& path);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
// The entries of a folder tree: relative path -> contents ("<dir>" for folders).
std::map<std::string, std::string> read_tree(const std::filesystem::path& root);
