// Signals on Linux: the application owns Ctrl-C, every signal sent to the
// launcher reaches it, the launcher waits for it without a limit and ends as
// it ended, and the application never outlives the launcher.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

// Gone, or a zombie nobody collects, within the time given.
bool process_is_gone(pid_t pid, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool zombie = false;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
    }
    if (!status.is_open() || zombie) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string number(int value) { return std::to_string(value); }

class Signals : public ::testing::Test {
 protected:
  void SetUp() override { app.pack_probe(); }

  // A child that catches the signals and, after the last, goes on for the
  // seconds given and returns the code.
  pid_t start_catching(std::vector<int> signal_numbers, double seconds, int code) {
    std::vector<std::string> arguments = {"signals", ready.string(), number(code),
                                          std::to_string(seconds)};
    for (int signal_number : signal_numbers) arguments.push_back(number(signal_number));
    return app.start(arguments);
  }

  PackedApp app;
  fs::path ready = app.work() / "child.pid";
};

// Sent to the launcher alone, Ctrl-C's signal goes on to the application,
// which decides; the launcher waits as long as it runs.
TEST_F(Signals, InterruptSentToTheLauncherIsTheApplicationsToHandle) {
  pid_t parent = start_catching({SIGINT}, 5.5, 3);
  pid_t child = wait_for_pid_file(ready);
  kill(parent, SIGINT);
  RunResult result = wait_for(parent, app.work());
  EXPECT_EQ(result.exit_code(), 3) << result.status;
  EXPECT_EQ(result.values("caught"), std::vector<std::string>{number(SIGINT)});
  EXPECT_TRUE(process_is_gone(child, std::chrono::milliseconds(1000)));
  EXPECT_TRUE(app.temp_entries().empty());
}

// A service manager gives its own grace period: the launcher waits for an
// application that takes its time to shut down.
TEST_F(Signals, TerminationIsPassedOnAndWaitedForWithoutALimit) {
  pid_t parent = start_catching({SIGTERM}, 5.5, 0);
  wait_for_pid_file(ready);
  kill(parent, SIGTERM);
  RunResult result = wait_for(parent, app.work());
  EXPECT_EQ(result.exit_code(), 0) << result.status;
  EXPECT_EQ(result.values("caught"), std::vector<std::string>{number(SIGTERM)});
  EXPECT_TRUE(app.temp_entries().empty());
}

TEST_F(Signals, EverySignalALauncherMayCatchReachesTheApplication) {
  pid_t parent = start_catching({SIGUSR1, SIGUSR2, SIGWINCH, SIGALRM}, 0, 7);
  wait_for_pid_file(ready);
  for (int signal_number : {SIGUSR1, SIGUSR2, SIGWINCH}) {
    kill(parent, signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(kill(parent, 0), 0) << "the launcher died of " << signal_number;
  }
  kill(parent, SIGALRM);
  RunResult result = wait_for(parent, app.work());
  EXPECT_EQ(result.exit_code(), 7) << result.status;
  EXPECT_EQ(result.values("caught"), (std::vector<std::string>{number(SIGUSR1), number(SIGUSR2),
                                                               number(SIGWINCH), number(SIGALRM)}));
  EXPECT_TRUE(app.temp_entries().empty());
}

// The fault kinds too, when a process sends them: a service manager or a
// user's kill means the application.
TEST_F(Signals, FaultSignalsSentToTheLauncherReachTheApplication) {
  const std::vector<int> faults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  pid_t parent = start_catching(faults, 0, 7);
  wait_for_pid_file(ready);
  std::vector<std::string> sent;
  for (int signal_number : faults) {
    kill(parent, signal_number);
    sent.push_back(number(signal_number));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  RunResult result = wait_for(parent, app.work());
  EXPECT_EQ(result.exit_code(), 7) << result.status;
  EXPECT_EQ(result.values("caught"), sent);
  EXPECT_TRUE(app.temp_entries().empty());
}

// A shell sees an interrupted run as interrupted: the launcher ends by the
// signal that ended the application, after its clean-up.
TEST_F(Signals, LauncherEndsByTheSignalThatEndedTheApplication) {
  pid_t parent = app.start({"wait", ready.string()});
  wait_for_pid_file(ready);
  kill(parent, SIGTERM);
  RunResult result = wait_for(parent, app.work());
  EXPECT_TRUE(result.signalled_by(SIGTERM)) << result.status;
  EXPECT_TRUE(app.temp_entries().empty());
}

TEST_F(Signals, InterruptInheritedAsIgnoredStaysIgnored) {
  // As nohup and a script's background jobs start programs.
  RunOptions options;
  options.environment["TMPDIR"] = app.temp().string();
  pid_t shell = start_program(
      "/bin/sh", "sh",
      {"-c", "trap '' INT; exec \"$0\" wait \"$1\"", app.executable().string(), ready.string()},
      options, app.work());
  pid_t child = wait_for_pid_file(ready);
  kill(shell, SIGINT);  // the shell has become the launcher's parent role
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(kill(shell, 0), 0);
  EXPECT_EQ(kill(child, 0), 0);
  kill(shell, SIGTERM);
  RunResult result = wait_for(shell, app.work());
  EXPECT_TRUE(result.signalled_by(SIGTERM)) << result.status;
  EXPECT_TRUE(app.temp_entries().empty());
}

// Killed without a chance to clean up (an out-of-memory kill), the launcher
// takes the application with it: it is told at once and ends.
// The next start removes the directory it left.
TEST_F(Signals, ApplicationEndsWhenTheLauncherIsKilledAndTheNextStartRemovesItsFolder) {
  pid_t parent = app.start({"wait", ready.string()});
  pid_t child = wait_for_pid_file(ready);
  kill(parent, SIGKILL);
  wait_for(parent, app.work());
  EXPECT_TRUE(process_is_gone(child, std::chrono::milliseconds(1000)));
  EXPECT_EQ(app.temp_entries().size(), 1u);
  EXPECT_EQ(app.run({"exit", "0"}).exit_code(), 0);
  EXPECT_TRUE(app.temp_entries().empty());
}

// In a terminal: Ctrl-C reaches the launcher and the application together.
class Terminal : public Signals {
 protected:
  int run_with_ctrl_c(const std::vector<std::string>& arguments) {
    return ::run_with_ctrl_c(app.executable(), arguments, app.temp(), ready, &output);
  }
  std::string output;
};

TEST_F(Terminal, CtrlCWithAnApplicationThatHandlesItGivesItsExitCode) {
  int status = run_with_ctrl_c({"signals", ready.string(), "3", "1", number(SIGINT)});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
  EXPECT_NE(output.find("caught=" + number(SIGINT)), std::string::npos) << output;
  EXPECT_TRUE(app.temp_entries().empty());
}

TEST_F(Terminal, CtrlCWithAnApplicationThatDiesOfItEndsTheLauncherByIt) {
  int status = run_with_ctrl_c({"wait", ready.string()});
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << output;
  EXPECT_TRUE(app.temp_entries().empty());
}

}  // namespace
