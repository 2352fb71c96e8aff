// Unpacked files keep the modification times they were packed with, or one
// time for all (--mtime, SOURCE_DATE_EPOCH) for output that does not depend
// on when the files were made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

// Reads the modification time to the nanosecond from st_mtim; a failed stat counts as a test
// failure and returns the zeroed struct, so the time then reads as 0 s 0 ns.
timespec time_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mtim;
}

void set_time(const fs::path& path, time_t seconds, long nanoseconds) {
  // The first entry is the access time and the second the modification time, both given the same
  // value; flag 0 follows a symlink to its target.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Each file of the unpacked copy against the time it should have.
void expect_times(const fs::path& copy, const std::map<std::string, timespec>& expected) {
  // Seconds and nanoseconds are compared apart, so a failure names the file and the part that
  // differs; files not listed in expected are not checked.
  for (const auto& [name, time] : expected) {
    timespec found = time_of(copy / name);
    EXPECT_EQ(found.tv_sec, time.tv_sec) << name;
    EXPECT_EQ(found.tv_nsec, time.tv_nsec) << name;
  }
}

TEST(FileTimes, UnpackedFilesKeepTheTimesTheyWerePackedWith) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  write_text(app.app() / "old.py", "print()");
  write_text(app.app() / "sub" / "before-1970.txt", "x");
  write_text(app.app() / "sub" / "big.bin", std::string(100000, 'b'));
  // To the nanosecond (Windows keeps 100 ns).
  set_time(app.app() / "probe.so", 1600000000, 999999999);
  set_time(app.app() / "old.py", 1500000000, 123456789);
  // -86400 is one day before 1970; with 500000000 ns added it checks that a negative time with a
  // positive fraction survives packing and unpacking.
  set_time(app.app() / "sub" / "before-1970.txt", -86400, 500000000);
  set_time(app.app() / "sub" / "big.bin", 2000000000, 0);
  app.pack_with("probe.so", {"--level", "1"});

  fs::path copy = app.work() / "copy";
  // The times are checked on the files the snapshot command writes into copy.
  RunResult result = app.run({"snapshot", copy.string()});
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  expect_times(copy, {{"probe.so", {1600000000, 999999999}},
                      {"old.py", {1500000000, 123456789}},
                      {"sub/before-1970.txt", {-86400, 500000000}},
                      {"sub/big.bin", {2000000000, 0}}});
}

TEST(FileTimes, OneTimeForAllGivesTheSameExecutableForFilesMadeAtOtherTimes) {
  PackedApp first, second;
  for (PackedApp* app : {&first, &second}) {
    app->add_module(PROBE_MODULE, "probe.so");
    write_text(app->app() / "data.txt", "data");
  }
  // Only the second app's files get old times, so the two packs differ in file times alone and
  // must still come out byte for byte the same.
  set_time(second.app() / "data.txt", 1000, 0);
  set_time(second.app() / "probe.so", 2000, 0);
  RunOptions options;
  options.environment["SOURCE_DATE_EPOCH"] = "1700000000";
  for (PackedApp* app : {&first, &second}) {
    RunResult packed =
        run_program(ONEFILE_PACK,
                    {app->app().string(), "--module", "probe.so", "-o", app->executable().string()},
                    options, app->work());
    ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  }
  // EXPECT_TRUE on == keeps a mismatch from printing both whole executables.
  EXPECT_TRUE(read_text(first.executable()) == read_text(second.executable()));
  fs::path copy = second.work() / "copy";
  ASSERT_EQ(second.run({"snapshot", copy.string()}).exit_code(), 0);
  // Each file gets SOURCE_DATE_EPOCH's 1700000000 with 0 ns, not the 1000 and 2000 set above.
  expect_times(copy, {{"probe.so", {1700000000, 0}}, {"data.txt", {1700000000, 0}}});

  // --mtime wins over the variable.
  RunResult packed = run_program(ONEFILE_PACK,
                                 {second.app().string(), "--module", "probe.so", "-o",
                                  second.executable().string(), "--mtime", "86400"},
                                 options, second.work());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  fs::path again = second.work() / "again";
  ASSERT_EQ(second.run({"snapshot", again.string()}).exit_code(), 0);
  // 86400 rather than 1700000000 shows --mtime was used although SOURCE_DATE_EPOCH was still set
  // in options.
  expect_times(again, {{"data.txt", {86400, 0}}});
}

}  // namespace
