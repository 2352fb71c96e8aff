/*
 * Builds a chroot tree from the host's libc6 files and runs commands inside it. The constructor
 * makes /tmp, mirrors the host's merged /usr links for lib, lib64 and bin, then copies each libc6
 * file that dpkg lists. add places a file at the tree's top, and run enters the tree through
 * chroot with an emptied environment, feeding the input on standard input. Check available first,
 * since the constructor needs dpkg and run needs chroot.
 */
#include "e2e/bare_root.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

bool BareRoot::available() {
  return geteuid() == 0 && fs::exists("/usr/sbin/chroot") && fs::exists("/usr/bin/dpkg");
}

BareRoot::BareRoot(const fs::path& folder) : root_(folder) {
  fs::create_directories(root_ / "tmp");
  // The sticky bit lets any user create files here but not remove another user's.
  fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
  // The merged /usr of the machine: /lib, /lib64 and /bin are links.
  for (const char* level : {"lib", "lib64", "bin"}) {
    fs::path host = fs::path("/") / level;
    if (fs::is_symlink(host)) {
      // The link's target, such as usr/lib, is made inside the root first, so the link created
      // next resolves there.
      fs::create_directories(root_ / fs::read_symlink(host));
      fs::create_symlink(fs::read_symlink(host), root_ / level);
    }
  }
  RunResult listed = run_program("/usr/bin/dpkg", {"-L", "libc6"}, {}, folder.parent_path());
  if (listed.exit_code() != 0) throw std::runtime_error("dpkg -L libc6: " + listed.err);
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    fs::path path = line;
    // Skips docs, directories (made on demand below) and listed paths that are gone;
    // symlink_status keeps a dangling link as present.
    if (line.rfind("/usr/share", 0) == 0 || fs::is_directory(path) ||
        !fs::exists(fs::symlink_status(path))) {
      continue;
    }
    // Where /lib links to usr/lib, /lib/x86_64-linux-gnu/libc.so.6 lands at
    // root/usr/lib/x86_64-linux-gnu/libc.so.6.
    fs::path target = root_ / fs::canonical(path.parent_path()).relative_path() / path.filename();
    fs::create_directories(target.parent_path());
    if (fs::is_symlink(path)) {
      fs::create_symlink(fs::read_symlink(path), target);
    } else {
      // Two listed paths can canonicalize to one target; the second is skipped.
      fs::copy_file(path, target, fs::copy_options::skip_existing);
    }
  }
}

std::string BareRoot::add(const fs::path& file, const std::string& name) const {
  fs::copy_file(file, root_ / name, fs::copy_options::overwrite_existing);
  return "/" + name;
}

RunResult BareRoot::run(const std::vector<std::string>& command, const std::string& input,
                        const std::vector<std::string>& environment, const fs::path& work) const {
  // $0 is "sh" and $1 the input, shifted off. env -i then sets only the NAME=value words before
  // chroot. exec makes the run's status the command's.
  std::vector<std::string> arguments = {"-c",
                                        "input=$1; shift\n"
                                        "printf '%s' \"$input\" | exec /usr/bin/env -i \"$@\"",
                                        "sh", input};
  arguments.insert(arguments.end(), environment.begin(), environment.end());
  arguments.push_back("/usr/sbin/chroot");
  arguments.push_back(root_.string());
  arguments.insert(arguments.end(), command.begin(), command.end());
  return run_program("/bin/sh", arguments, {}, work);
}
