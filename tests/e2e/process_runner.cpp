/*
 * Starts test programs with posix_spawn and collects what they did. Their standard output and
 * error go to the files "stdout" and "stderr" in a work folder. After waitpid, wait_for reads
 * those files into a RunResult, and its values() splits the output into key=value lines.
 * start_program and wait_for are separate so a test can act on a program while it runs;
 * run_program, pack and the namespace helpers are that pair in one call. Each start truncates the
 * same two files, so programs running at the same time need different work folders.
 * run_with_ctrl_c uses a pseudo-terminal instead, and returns the output the terminal showed.
 */
#include "e2e/process_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

bool RunResult::exited() const { return WIFEXITED(status); }
// A run ended by a signal has no exit code, so it reports -1; signalled_by tells such runs apart.
int RunResult::exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
bool RunResult::signalled_by(int signal_number) const {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

// Scans out one line at a time and keeps the text after "key=" on lines that start with it. A last
// line without a newline still counts. For example, out "a=1\nb=2\na=3" gives values("a") = {"1",
// "3"}, and a line "ab=4" does not match "a".
std::vector<std::string> RunResult::values(const std::string& key) const {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (line.rfind(key + "=", 0) == 0) found.push_back(line.substr(key.size() + 1));
    start = end + 1;
  }
  return found;
}

std::string RunResult::value(const std::string& key) const {
  std::vector<std::string> found = values(key);
  // An absent key gives "(missing)" rather than an empty string, so a failed comparison shows
  // plainly that the line never came.
  return found.empty() ? "(missing)" : found.front();
}

pid_t start_program(const fs::path& program, const std::string& argv0,
                    const std::vector<std::string>& arguments, const RunOptions& options,
                    const fs::path& work) {
  std::vector<std::string> argument_texts{argv0};
  argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The char pointers point into argument_texts, which must stay alive and unchanged until
  // posix_spawn has returned.
  for (std::string& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> environment;
  // Entries without '=' are dropped. Then the options are applied in order: environment adds or
  // replaces names, and unset removes them last, so unset wins when a name is in both. The
  // std::map hands the child its variables sorted by name.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) environment[name] = value;
  for (const std::string& name : options.unset) environment.erase(name);
  std::vector<std::string> environment_texts;
  for (const auto& [name, value] : environment) environment_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : environment_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads it sees end of file at once instead of
  // waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (work / "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (work / "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.descriptor_3.empty())
    posix_spawn_file_actions_addopen(&actions, 3, options.descriptor_3.c_str(), O_RDONLY, 0);
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  // As from a terminal's shell: glibc's posix_spawn would start the program
  // with its own two internal signals ignored (32 and 33, which sigaddset
  // refuses), and everything the program starts would inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // This relies on glibc's sigset_t being an array of unsigned long in which signal n is bit n-1,
  // so bits 31 and 32 are signals 32 and 33.
  auto* words = reinterpret_cast<unsigned long*>(&defaults);
  words[0] |= (1UL << 31) | (1UL << 32);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; both spawn objects are destroyed
  // before the throw.
  if (result != 0) throw std::runtime_error("cannot start " + program.string());
  return pid;
}

RunResult wait_for(pid_t pid, const fs::path& work) {
  int status = 0;
  // Retries until waitpid succeeds, for example after a signal interrupts it; status is only read
  // once the child has been collected.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return RunResult{status, read_text(work / "stdout"), read_text(work / "stderr")};
}

RunResult run_program(const fs::path& program, const std::vector<std::string>& arguments,
                      const RunOptions& options, const fs::path& work) {
  // argv[0] is the program's own path, as a shell gives it when a program is started by its full
  // path.
  return wait_for(start_program(program, program.string(), arguments, options, work), work);
}

bool mount_namespaces_available(const fs::path& work) {
  // "true" exits 0 only if unshare managed to create the user and mount namespaces, so the exit
  // code answers the question.
  return run_program("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "true"}, {}, work)
             .exit_code() == 0;
}

RunResult run_in_mount_namespace(const std::string& script,
                                 const std::vector<std::string>& arguments,
                                 const RunOptions& options, const fs::path& work) {
  // Text after the script is passed on by sh -c: the first extra argument becomes $0 and the rest
  // become $1 onward.
  std::vector<std::string> command = {"--user", "--map-root-user", "--mount", "sh", "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_program("/usr/bin/unshare", command, options, work);
}

RunResult pack(const std::vector<std::string>& arguments, const fs::path& work) {
  // An installed packer instead of the build's, where ONEFILE_TEST_PACK names one.
  const char* installed = getenv("ONEFILE_TEST_PACK");
  // Each file keeps its own time unless a test asks otherwise.
  RunOptions options;
  options.unset = {"SOURCE_DATE_EPOCH"};
  return run_program(installed != nullptr ? installed : ONEFILE_PACK, arguments, options, work);
}

// Polls every 20 ms with no time limit. The id is read as soon as the file appears, so writers
// should create it complete, for example by renaming a finished file into place. Content that is
// not a number leaves pid at 0.
pid_t wait_for_pid_file(const fs::path& path) {
  while (!fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, because the stream iterator starts at its
  // end.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  // Creates any missing parent folders, then truncates and writes the file.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::map<std::string, std::string> read_tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // Keys are paths relative to root, such as "a/b.txt", so two trees can be compared with ==.
    tree[name] = entry.is_directory() ? "<dir>" : read_text(entry.path());
  }
  return tree;
}

int run_with_ctrl_c(const std::filesystem::path& executable,
                    const std::vector<std::string>& arguments, const std::filesystem::path& temp,
                    const std::filesystem::path& ready, std::string* output) {
  std::vector<std::string> texts = {executable.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::string temp_setting = "TMPDIR=" + temp.string();
  int terminal = -1;
  // forkpty makes the child a session leader whose controlling terminal is the new
  // pseudo-terminal. That is what lets a typed Ctrl-C reach the child's foreground process group
  // as SIGINT.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Runs in the child after fork, so TMPDIR changes only the child's environment. putenv keeps
    // the pointer, and the string stays valid because the child execs straight after.
    putenv(temp_setting.data());
    execv(argv[0], argv.data());
    // 127 is the shell's code for a program that could not be run.
    _exit(127);
  }
  if (pid < 0) return -1;
  // The Ctrl-C is typed only once the application has written its id, so it arrives while the
  // application is running and not during start-up.
  wait_for_pid_file(ready);
  char ctrl_c = 3;
  if (write(terminal, &ctrl_c, 1) != 1) return -1;
  // Drains the terminal while the launcher runs, so that output never blocks.
  std::thread drain([terminal, output] {
    char buffer[256];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) output->append(buffer, got);
  });
  int status = 0;
  waitpid(pid, &status, 0);
  // The drain thread appends to *output, so the caller may read it only after join.
  close(terminal);
  drain.join();
  return status;
}
