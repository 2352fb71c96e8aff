// onefile-pack never harms what it reads, and leaves nothing half-made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

// Each output aliases an input in a different way: directly, through a path with "..", through a
// hard link, as the folder itself, or as a FIFO. Each must fail with exit code 1 and one error
// line, and leave the input tree as it was.
TEST(PackerOutput, OutputOverItsInputIsRefusedBeforeAnythingIsWritten) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  write_text(app.app() / "data" / "note.txt", "note");
  // The hard link lies outside APP_DIR but shares the note's file, so writing through it would
  // change an input.
  fs::create_hard_link(app.app() / "data" / "note.txt", app.work() / "hard-link");
  // As "-o /dev/null" would be, without risking the machine's own.
  ASSERT_EQ(mkfifo((app.work() / "fifo").c_str(), 0600), 0);
  auto tree = read_tree(app.app());
  const std::pair<fs::path, std::string> cases[] = {
      {app.app() / "probe.so", "would overwrite 'probe.so'"},
      {app.app() / "data" / ".." / "data" / "note.txt", "would overwrite 'data/note.txt'"},
      {app.work() / "hard-link", "would overwrite 'data/note.txt'"},
      {app.app(), "is APP_DIR itself"},
      {app.work() / "fifo", "is not a regular file"},
  };
  for (const auto& [output, reason] : cases) {
    SCOPED_TRACE(output);
    RunResult result =
        pack({app.app().string(), "--module", "probe.so", "-o", output.string()}, app.work());
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(read_tree(app.app()), tree);
  }
  // No staging file with ".partial-" in its name may be left, which shows each refusal came before
  // any output was opened.
  for (const fs::path& entry : entries_of(app.work()))
    EXPECT_EQ(entry.filename().string().find(".partial-"), std::string::npos) << entry;
  EXPECT_EQ(read_text(app.work() / "hard-link"), "note");
  EXPECT_TRUE(fs::is_fifo(app.work() / "fifo"));
}

TEST(PackerOutput, ModeFollowsTheUmask) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  // The executable bits follow 0777 minus the umask: 0777 & ~077 = 0700 and 0777 & ~022 = 0755.
  for (const auto& [mask, mode] : {std::pair{"077", 0700u}, std::pair{"022", 0755u}}) {
    SCOPED_TRACE(mask);
    const char* installed = getenv("ONEFILE_TEST_PACK");
    // The shell sets the umask and then execs the packer as "$0", so the packer inherits the mask.
    // ONEFILE_TEST_PACK selects an installed packer instead of the built one.
    RunResult result =
        run_program("/bin/sh",
                    {"-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"",
                     installed != nullptr ? installed : ONEFILE_PACK, app.app().string(),
                     "--module", "probe.so", "-o", app.executable().string(), "--quiet"},
                    {}, app.work());
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    struct stat status;
    ASSERT_EQ(stat(app.executable().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, mode);
  }
}

// A linker that writes its output at once and has a process of its own
// write it again a moment later: an interrupt of the packer must end both.
constexpr char slow_linker[] = R"(#!/bin/sh
out=
while [ $# -gt 0 ]; do
  if [ "$1" = -o ]; then out=$2; fi
  shift
done
echo partial > "$out"
( sleep 1; echo late > "$out"; echo late > "$out.late" ) &
touch "$ONEFILE_TEST_LINKING"
sleep 60
)";

TEST(PackerOutput, InterruptWhileLinkingLeavesNothing) {
  // A fresh PackedApp for each signal makes every round start with empty output and temp folders.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    PackedApp app;
    app.add_module(PROBE_MODULE, "probe.so");
    fs::path linker = app.work() / "slow-linker";
    write_text(linker, slow_linker);
    fs::permissions(linker, fs::perms::owner_all);
    fs::path linking = app.work() / "linking";
    RunOptions options;
    // The slow linker touches the ONEFILE_TEST_LINKING file once it has written its partial output
    // and started its background writer.
    options.environment = {{"ONEFILE_PACK_LINKER", linker.string()},
                           {"ONEFILE_TEST_LINKING", linking.string()},
                           {"TMPDIR", app.temp().string()}};
    const char* installed = getenv("ONEFILE_TEST_PACK");
    fs::path packer = installed != nullptr ? installed : ONEFILE_PACK;
    pid_t pid = start_program(
        packer, packer.string(),
        {app.app().string(), "--module", "probe.so", "-o", app.executable().string(), "--quiet"},
        options, app.work());
    // Polls for at most 3000 × 10 ms = 30 s.
    for (int i = 0; i < 3000 && !fs::exists(linking); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(linking));
    // The signal arrives only after the partial output exists and the delayed writer is running.
    kill(pid, signal_number);
    RunResult result = wait_for(pid, app.work());
    // The packer must die by the same signal rather than exit normally.
    EXPECT_TRUE(result.signalled_by(signal_number)) << result.status << result.err;
    // Past the moment the linker's own process would have written again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // An empty folder means the partial file is removed and no "late" writes appear, so the
    // linker's background subshell ended too.
    EXPECT_EQ(entries_of(app.executable().parent_path()), std::vector<fs::path>{});
    EXPECT_EQ(entries_of(app.temp()), std::vector<fs::path>{});  // the work folder too
  }
}

}  // namespace
