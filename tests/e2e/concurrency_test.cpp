// Many launches of one executable at once, and console events at random
// moments of a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

TEST(Concurrency, SixtyFourLaunchesAtOnceUseTheirOwnDirectories) {
  PackedApp app;
  app.pack_probe();
  constexpr int launches = 64;
  std::vector<pid_t> pids;
  std::vector<fs::path> works;
  for (int i = 0; i < launches; ++i) {
    works.push_back(app.work() / std::to_string(i));
    fs::create_directories(works.back());
    RunOptions options;
    options.environment["TMPDIR"] = app.temp().string();
    pids.push_back(start_program(app.executable(), app.executable().string(),
                                 {"exit", std::to_string(i % 50)}, options, works.back()));
  }
  std::set<std::string> directories;
  for (int i = 0; i < launches; ++i) {
    RunResult result = wait_for(pids[i], works[i]);
    EXPECT_EQ(result.exit_code(), i % 50) << result.err;
    directories.insert(fs::path(result.value("module")).parent_path().string());
  }
  EXPECT_EQ(directories.size(), static_cast<size_t>(launches));
  EXPECT_TRUE(app.temp_entries().empty());
}

TEST(Concurrency, ConsoleEventsAtRandomMomentsLeaveNothingBehind) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  // Enough to unpack that events land before, during and after unpacking.
  for (int i = 0; i < 300; ++i) {
    write_text(app.app() / "data" / std::to_string(i % 17) / ("file" + std::to_string(i)),
               std::string(20000 + i * 97, static_cast<char>('a' + i % 26)));
  }
  app.pack_with("probe.so");
  std::mt19937 random(12345);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int round = 0; round < 30; ++round) {
    int signal_number = signals[round % 3];
    auto delay = std::chrono::microseconds(random() % 60000);
    SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " +
                 std::to_string(delay.count()) + " us");
    pid_t parent = app.start({"wait", (app.work() / ("ready" + std::to_string(round))).string()});
    std::this_thread::sleep_for(delay);
    kill(parent, signal_number);
    RunResult result = wait_for(parent, app.work());
    // Before, while and after unpacking, and while the application runs: the
    // run ends by the signal, the application's or the launcher's own.
    EXPECT_TRUE(result.signalled_by(signal_number)) << result.status << result.err;
    // Whenever the event came, nothing of the run is left once it has ended.
    for (const fs::path& left : app.temp_entries()) {
      ADD_FAILURE() << left << " left, holding " << read_tree(left).size() << " entries; status "
                    << result.status;
      fs::remove_all(left);
    }
  }
}

}  // namespace
