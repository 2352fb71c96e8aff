// Console events on Linux: signals to the parent while the application runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

pid_t wait_for_pid_file(const fs::path& path) {
  while (!fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

bool process_is_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool zombie = false;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
    }
    if (!status.is_open() || zombie) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_module(PROBE_MODULE, "probe.so");
    app.pack_with("probe.so");
  }
  PackedApp app;
  fs::path ready = app.work() / "child.pid";
};

TEST_F(Signals, InterruptWithAChildThatIgnoresItEndsTheChildAndRemovesTheDirectory) {
  pid_t parent = app.start({"ignore-sigint", ready.string()});
  pid_t child = wait_for_pid_file(ready);
  ASSERT_EQ(app.temp_entries().size(), 1u);

  auto sent = std::chrono::steady_clock::now();
  kill(parent, SIGINT);
  RunResult result = wait_for(parent, app.work());
  auto waited = std::chrono::steady_clock::now() - sent;

  EXPECT_TRUE(result.signalled_by(SIGINT)) << result.status;
  EXPECT_GE(waited, std::chrono::milliseconds(4500));  // the child had its 5 seconds
  EXPECT_TRUE(process_is_gone(child));
  EXPECT_TRUE(app.temp_entries().empty());
}

TEST_F(Signals, TerminationReachesTheChildAndRemovesTheDirectory) {
  pid_t parent = app.start({"wait", ready.string()});
  pid_t child = wait_for_pid_file(ready);
  kill(parent, SIGTERM);
  RunResult result = wait_for(parent, app.work());
  EXPECT_FALSE(result.exited() && result.exit_code() == 0);
  EXPECT_TRUE(process_is_gone(child));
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
  EXPECT_FALSE(result.exited() && result.exit_code() == 0);
  EXPECT_TRUE(app.temp_entries().empty());
}

}  // namespace
