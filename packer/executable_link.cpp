#include "packer/executable_link.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "packer/build_record.h"
#include "packer/pack_error.h"
#include "platform/unicode.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char payload_file_name[] = "payload.bin";
constexpr char assembly_file_name[] = "payload.s";
constexpr char link_log_name[] = "link.log";

fs::path own_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) throw PackError("cannot find the packer's own executable: " + error.message());
  return path;
}

std::string read_log(const fs::path& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// count values as assembler data of the directive, per_line to a line;
// value(i) yields the i-th.
template <typename Value>
void put_data_lines(std::ostream& out, const char* directive, size_t count, size_t per_line,
                    Value value) {
  for (size_t i = 0; i < count; ++i) {
    out << (i % per_line == 0 ? std::string("  ") + directive + " " : std::string(", ")) << value(i)
        << (i % per_line == per_line - 1 || i + 1 == count ? "\n" : "");
  }
}

volatile sig_atomic_t linker_group = 0;

}  // namespace

void adopt_linker_processes() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void stop_linker() {
  pid_t group = linker_group;
  if (group <= 0) return;
  kill(-group, SIGKILL);
  // The packer is the reaper of what the driver started (the linker proper):
  // once no process of the group is left to collect, none of them writes.
  for (;;) {
    if (waitpid(-group, nullptr, 0) < 0 && errno != EINTR) break;
  }
  linker_group = 0;
}

fs::path find_launcher_directory(const std::string& target) {
  std::string folder = target + "-x86_64";
  // Installed, relative to the packer's own folder; in the build tree, lib/.
  fs::path bin = own_executable().parent_path();
  fs::path directory = (bin / ONEFILE_INSTALLED_LAUNCHERS / folder).lexically_normal();
  if (!fs::is_regular_file(directory / "link.cfg"))
    directory = bin.parent_path() / "lib" / "onefile" / folder;
  if (!fs::is_regular_file(directory / "link.cfg")) {
    throw PackError("the launcher for '" + target + "' is not installed (no " +
                    (directory / "link.cfg").string() + ")");
  }
  return directory;
}

LinkRecipe read_link_recipe(const fs::path& directory) {
  LinkRecipe recipe;
  recipe.directory = directory;
  std::ifstream in(directory / "link.cfg");
  std::string line;
  while (std::getline(in, line)) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (key == "driver") recipe.driver = value;
    if (key == "flag") recipe.flags.push_back(value);
    if (key == "library") recipe.libraries.push_back(directory / value);
    if (key == "flag_after") recipe.flags_after.push_back(value);
  }
  if (recipe.driver.empty()) throw PackError("no driver in " + (directory / "link.cfg").string());
  return recipe;
}

std::string write_payload_object_source(const fs::path& work_dir, uint64_t block_length,
                                        uint64_t digest, const EntryTimes& times,
                                        const EntryTable& entries, const BuildStrings& strings,
                                        const std::string& target) {
  bool windows = target == "windows";
  std::ofstream out(work_dir / assembly_file_name);
  // The block, with a symbol at its end that the linker places. On Linux
  // in a large-data section, which the linker puts after the launcher's
  // code and data, in a segment of its own: the block is the file's last
  // part (a cut file still starts and finds itself short), and may be of
  // any size. Code reaches its start through 32-bit relative addresses and
  // its end through a 64-bit address (onefile_payload_end_address).
  out << (windows ? "  .section .rdata$onefile_payload,\"dr\"\n"
                  : "  .section .lrodata.onefile_payload,\"al\"\n")
      << "  .globl onefile_payload\n"
         "  .balign 16\n"
         "onefile_payload:\n"
         "  .incbin \""
      << payload_file_name << "\"\n";
  if (!windows) out << "  .size onefile_payload, " << block_length << "\n";
  out << "  .globl onefile_payload_end\n"
         "onefile_payload_end:\n";
  out << (windows ? "  .section .rdata,\"dr\"\n" : "  .section .data.rel.ro.onefile,\"aw\"\n")
      << "  .globl onefile_payload_end_address\n"
         "  .balign 8\n"
         "onefile_payload_end_address:\n"
         "  .quad onefile_payload_end\n";

  // The build record, its symbols, and its digest.
  BuildRecord record = make_build_record(block_length, digest, times, entries, strings);
  out << (windows ? "  .section .rdata,\"dr\"\n" : "  .section .rodata,\"a\"\n")
      << "  .globl onefile_build_record\n"
         "  .balign 8\n"
         "onefile_build_record:\n";
  put_data_lines(out, ".byte", record.bytes.size(), 16, [&record](size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(record.bytes[i]));
  });
  out << "  .globl onefile_build_record_end\n"
         "onefile_build_record_end:\n";
  for (const auto& [symbol, offset] : record.symbols) {
    out << "  .globl " << symbol << "\n  .set " << symbol << ", onefile_build_record + " << offset
        << "\n";
  }
  out << "  .globl onefile_build_digest\n"
         "  .balign 8\n"
         "onefile_build_digest:\n"
         "  .quad "
      << record.digest << "\n"
      << "  .globl onefile_entry_times\n"
         "onefile_entry_times:\n";
  put_data_lines(out, ".quad", times.times.size(), 8,
                 [&times](size_t i) { return times.times[i]; });
  out << "  .globl onefile_entry_sizes\n"
         "  .balign 8\n"
         "onefile_entry_sizes:\n";
  put_data_lines(out, ".quad", entries.sizes.size(), 8,
                 [&entries](size_t i) { return entries.sizes[i]; });
  out << "  .globl onefile_entry_names\n"
         "  .balign 2\n"
         "onefile_entry_names:\n";
  for (const std::u16string& name : entries.names) {
    out << "  .short ";
    for (char16_t unit : name) out << static_cast<unsigned>(unit) << ", ";
    out << "0\n";
  }
  out << "  .globl onefile_entry_names_end\n"
         "onefile_entry_names_end:\n";
  if (!windows) out << "  .section .note.GNU-stack,\"\",@progbits\n";
  if (!out.flush()) throw PackError("cannot write " + (work_dir / assembly_file_name).string());
  return assembly_file_name;
}

void link_executable(const LinkRecipe& recipe, const fs::path& work_dir,
                     const std::vector<std::string>& sources, const fs::path& output) {
  const char* chosen = getenv(linker_variable);
  std::string driver = chosen != nullptr && chosen[0] != 0 ? chosen : recipe.driver;
  std::vector<std::string> arguments{driver};
  arguments.insert(arguments.end(), recipe.flags.begin(), recipe.flags.end());
  arguments.insert(arguments.end(), {"-o", output.string()});
  arguments.insert(arguments.end(), sources.begin(), sources.end());
  for (const fs::path& library : recipe.libraries) arguments.push_back(library.string());
  arguments.insert(arguments.end(), recipe.flags_after.begin(), recipe.flags_after.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  fs::path log = work_dir / link_log_name;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The linker and whatever it starts form a group of their own, which an
  // interrupt of the packer ends as a whole (stop_linker). The signals that
  // interrupt wait until the group is known, and the linker starts with the
  // usual mask and handlers.
  sigset_t interrupts, before, none;
  sigemptyset(&interrupts);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal_number);
  sigemptyset(&none);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &interrupts);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  pid_t pid = 0;
  int result = posix_spawnp(&pid, driver.c_str(), &actions, &attributes, argv.data(), environ);
  if (result == 0) linker_group = pid;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    throw PackError("cannot run the linker '" + driver + "': " + strerror(result));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  linker_group = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw PackError("linking failed:\n" + read_log(log));
  }
}
