// An application module for the end-to-end tests. argv[1] chooses what it
// does; it reports on standard output, one fact per line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "onefile/onefile.h"
#include "support/hex.h"

extern char** environ;

namespace {

std::string read_file(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return "(missing)";
  char buffer[256] = {};
  size_t length = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  return std::string(buffer, length);
}

volatile sig_atomic_t caught[65];

void note_signal(int signal_number) { caught[signal_number] = 1; }

void write_pid(const std::string& path) {
  FILE* file = fopen((path + ".tmp").c_str(), "w");
  fprintf(file, "%d\n", getpid());
  fclose(file);
  rename((path + ".tmp").c_str(), path.c_str());
}

int run(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 99;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

extern "C" int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  std::vector<std::string> args;
  for (int32_t i = 0; i < argc; ++i) args.push_back(onefile::to_native(argv[i]));
  std::string command = argc > 1 ? args[1] : "";
  std::string module = onefile::to_native(module_path);
  std::string folder = module.substr(0, module.rfind('/'));
  printf("module=%s\n", module.c_str());
  for (size_t i = 0; i < args.size(); ++i) printf("arg=%s\n", hex_of(args[i]).c_str());
  for (const char* name :
       {"VARNEK_ONEFILE_DIRECTORY", "VARNEK_ORIGINAL_ARGV0", "VARNEK_ONEFILE_PARENT",
        "LD_LIBRARY_PATH", "VARNEK_ORIGINAL_LD_LIBRARY_PATH"}) {
    const char* value = getenv(name);
    printf("%s=%s\n", name, value != nullptr ? value : "(unset)");
  }
  fflush(stdout);
  if (command == "read" && argc > 2) {
    // A data file beside the module, and one beside the launcher.
    printf("beside-module=%s\n", read_file(folder + "/" + args[2]).c_str());
    const char* own = getenv("VARNEK_ONEFILE_DIRECTORY");
    printf("beside-launcher=%s\n", read_file(std::string(own ? own : "") + "/" + args[2]).c_str());
    char exe[4096] = {};
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    printf("exe=%s\n", length > 0 ? exe : "(unknown)");
    std::string name = read_file("/proc/self/comm");
    printf("comm=%s\n", name.substr(0, name.find('\n')).c_str());
    char inherited[64] = {};
    ssize_t got = read(3, inherited, sizeof inherited - 1);
    printf("descriptor-3=%s\n", got >= 0 ? inherited : "(closed)");
    fflush(stdout);
    return 0;
  }
  if (command == "lock-folder") {
    // A folder with a file in it that its owner cannot read or enter.
    mkdir((folder + "/locked").c_str(), 0700);
    mkdir((folder + "/locked/inner").c_str(), 0700);
    FILE* inside = fopen((folder + "/locked/inner/file").c_str(), "w");
    fclose(inside);
    chmod((folder + "/locked/inner").c_str(), 0);
    chmod((folder + "/locked").c_str(), 0);
    bool locked = access((folder + "/locked/inner").c_str(), F_OK) != 0 || getuid() == 0;
    printf("locked=%s\n", locked ? "yes" : "no");
    return 0;
  }
  if (command == "exit" && argc > 2)
    return static_cast<int32_t>(strtol(args[2].c_str(), nullptr, 10));
  if (command == "snapshot" && argc > 2) {
    return run("/bin/cp", {"-a", folder + "/.", args[2]});
  }
  if (command == "nested") return run(args[0], {"exit", "5"});
  if (command == "remove-own-folder") return run("/bin/rm", {"-rf", folder});
  if (command == "leave-links" && argc > 3) {
    // Links out of the folder, and a folder that is no longer writable.
    symlink(args[2].c_str(), (folder + "/link-to-folder").c_str());
    symlink(args[3].c_str(), (folder + "/link-to-file").c_str());
    mkdir((folder + "/locked").c_str(), 0700);
    FILE* inside = fopen((folder + "/locked/file").c_str(), "w");
    fclose(inside);
    chmod((folder + "/locked/file").c_str(), 0400);
    chmod((folder + "/locked").c_str(), 0500);
    // A process of its own that outlives the application and keeps a file of
    // the folder open.
    FILE* held = fopen((folder + "/held-open").c_str(), "w");
    fclose(held);
    run("/bin/sh",
        {"-c", "exec 3<\"$0\"; sleep 3 </dev/null >/dev/null 2>&1 &", folder + "/held-open"});
    return 0;
  }
  if (command == "background" && argc > 2) {
    // A helper that outlives the application, in the module's folder: a
    // daemon, or an updater that starts the program again.
    run("/bin/sh", {"-c", "cd \"$0\" && (" + args[2] + ") </dev/null >/dev/null 2>&1 &", folder});
    return 0;
  }
  if (command == "copy-later" && argc > 4) {
    // copy-later SECONDS NAME TARGET: says it started (TARGET.started), and
    // after a while writes the module's folder and a copy of a file in it to
    // TARGET, or that it is missing.
    fclose(fopen((args[4] + ".started").c_str(), "w"));
    usleep(static_cast<useconds_t>(strtod(args[2].c_str(), nullptr) * 1e6));
    FILE* source = fopen((folder + "/" + args[3]).c_str(), "r");
    std::string text =
        source != nullptr ? read_file(folder + "/" + args[3]) : "(missing " + args[3] + ")";
    if (source != nullptr) fclose(source);
    FILE* target = fopen(args[4].c_str(), "w");
    fputs((folder + "\n" + text).c_str(), target);
    fclose(target);
    return 0;
  }
  if (command == "peak-memory") {
    // The launcher that waits for this process, and this process: the most
    // memory each held resident (kB).
    for (const std::string& process : {std::to_string(getppid()), std::string("self")}) {
      std::string status;
      FILE* file = fopen(("/proc/" + process + "/status").c_str(), "r");
      for (int c = file != nullptr ? fgetc(file) : EOF; c != EOF; c = fgetc(file)) status += c;
      if (file != nullptr) fclose(file);
      size_t at = status.find("VmHWM:");
      printf("peak-%s=%ld\n", process == "self" ? "self" : "launcher",
             at == std::string::npos ? -1L : strtol(status.c_str() + at + 6, nullptr, 10));
    }
    return 0;
  }
  if (command == "same" && argc > 3) {
    // same NAME PATH: whether a file of the module's folder equals PATH.
    printf("same=%s\n",
           run("/usr/bin/cmp", {"-s", folder + "/" + args[2], args[3]}) == 0 ? "yes" : "no");
    return 0;
  }
  if (command == "standard-fds" && argc > 2) {
    // standard-fds TARGET: which of descriptors 0 to 2 are open, written to
    // TARGET (standard output may be closed).
    std::string text;
    for (int fd = 0; fd < 3; ++fd) {
      text += std::to_string(fd) + (fcntl(fd, F_GETFD) != -1 ? "=open\n" : "=closed\n");
    }
    FILE* target = fopen(args[2].c_str(), "w");
    fputs(text.c_str(), target);
    fclose(target);
    return 0;
  }
  if (command == "background-until" && argc > 3) {
    // background-until FILE COMMAND: a helper as background starts it,
    // returning once the helper made FILE (10 s at most).
    run("/bin/sh", {"-c", "cd \"$0\" && (" + args[3] + ") </dev/null >/dev/null 2>&1 &", folder});
    for (int i = 0; i < 1000 && access(args[2].c_str(), F_OK) != 0; ++i) usleep(10000);
    return 0;
  }
  if (command == "signals" && argc > 5) {
    // signals READY CODE SECONDS SIGNAL...: reports each listed signal it
    // catches; once it has caught the last one it goes on for SECONDS, then
    // returns CODE.
    std::vector<int> listed;
    for (size_t i = 5; i < args.size(); ++i) {
      listed.push_back(static_cast<int>(strtol(args[i].c_str(), nullptr, 10)));
      signal(listed.back(), note_signal);
    }
    write_pid(args[2]);
    for (;;) {
      for (int signal_number : listed) {
        if (caught[signal_number] == 1) {
          caught[signal_number] = 2;
          printf("caught=%d\n", signal_number);
          fflush(stdout);
        }
      }
      if (caught[listed.back()] != 0) break;
      usleep(10000);
    }
    // The whole while, however many signals more come (a parent's threads
    // may each send the death signal as they end).
    timespec left{};
    double seconds = strtod(args[4].c_str(), nullptr);
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return static_cast<int32_t>(strtol(args[3].c_str(), nullptr, 10));
  }
  if ((command == "wait" || command == "ignore-sigint") && argc > 2) {
    if (command == "ignore-sigint") signal(SIGINT, SIG_IGN);
    write_pid(args[2]);
    for (int i = 0; i < 600; ++i) usleep(100000);
    return 0;
  }
  return 0;
}
