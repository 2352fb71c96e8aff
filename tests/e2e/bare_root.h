// A root that holds only the C library (glibc's own files and the dynamic
// loader, as Debian's libc6 installs them), an empty /tmp and no /proc: how
// a minimal container or another distribution looks to a packed program.
// Entered with chroot, which needs root.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process_runner.h"

class BareRoot {
 public:
  // Whether this process may enter one (root, chroot and dpkg present).
  static bool available();

  // Lays the root out below folder.
  explicit BareRoot(const std::filesystem::path& folder);

  // Copies a file to the root's top; its path as seen inside.
  std::string add(const std::filesystem::path& file, const std::string& name) const;
  // Runs the command inside the root with only the given environment
  // variables ("NAME=value"), with input as its standard input.
  RunResult run(const std::vector<std::string>& command, const std::string& input,
                const std::vector<std::string>& environment,
                const std::filesystem::path& work) const;

 private:
  std::filesystem::path root_;
};
