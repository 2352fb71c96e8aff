// The packed executable unpacks its application byte for byte, runs it and
// leaves nothing behind; a damaged payload ends with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

std::string pattern_text(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    text[i] = static_cast<char>(seed >> 16);
  }
  return text;
}

// Packs the application, runs it taking a copy of its folder while it runs,
// and compares the copy with what was packed; nothing may stay behind.
void expect_unpacked_as_packed(PackedApp& app) {
  // Exactly APP_DIR: no library of this machine carried beside it.
  app.pack_with("probe.so", {"--exclude-lib", "*"});
  fs::path copy = app.work() / "copy";
  fs::create_directories(copy);
  RunResult result = app.run({"snapshot", copy.string()});
  ASSERT_EQ(result.exit_code(), 0) << result.out << result.err;
  EXPECT_EQ(read_tree(copy), read_tree(app.app()));
  EXPECT_TRUE(app.temp_entries().empty());
}

TEST(Unpack, TreeArrivesByteForByteAndTheDirectoryGoesAfterwards) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  write_text(app.app() / "empty.txt", "");
  write_text(app.app() / "K\xc3\xa4se" / "\xe6\xbc\xa2\xe5\xad\x97 name.txt", "non-ASCII names\n");
  unsigned seed = 1;
  for (size_t size : {32767, 32768, 32769, 131071, 131072, 131073, 400000}) {
    write_text(app.app() / "deep" / "er" / "still" / ("blob_" + std::to_string(size)),
               pattern_text(size, ++seed));
  }
  expect_unpacked_as_packed(app);
}

// Far more folders than the launcher keeps in memory, visited in the
// packer's order and out of it (a deep path, then back to a shallow one), with
// files across the decoded pieces.
TEST(Unpack, TreeOfThreeThousandFoldersArrivesByteForByte) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  unsigned seed = 7;
  for (int top = 0; top < 30; ++top) {
    for (int middle = 0; middle < 10; ++middle) {
      fs::path folder = app.app() / ("t" + std::to_string(top)) / ("m" + std::to_string(middle));
      for (int leaf = 0; leaf < 9; ++leaf) {
        write_text(folder / ("l" + std::to_string(leaf)) / "f", std::to_string(top * 100 + leaf));
      }
      if (middle == 0) {
        ++seed;
        write_text(folder / "blob", pattern_text(1000 + (seed % 7) * 90000, seed));
      }
    }
  }
  expect_unpacked_as_packed(app);
}

TEST(Unpack, DirectoryIsNamedForTheParentTimeAndRandomPart) {
  PackedApp app;
  app.pack_probe();
  pid_t pid = app.start({"info"});
  RunResult result = wait_for(pid, app.work());
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  // <TMPDIR>/onefile_<parent pid>_<6 digits>_<11 base64url characters>/probe.so
  std::string module = result.value("module");
  std::string prefix = app.temp().string() + "/onefile_" + std::to_string(pid) + "_";
  ASSERT_EQ(module.size(), prefix.size() + 6 + 1 + 11 + std::string("/probe.so").size()) << module;
  EXPECT_EQ(module.substr(0, prefix.size()), prefix);
  std::string time_us = module.substr(prefix.size(), 6);
  std::string random = module.substr(prefix.size() + 7, 11);
  EXPECT_TRUE(std::all_of(time_us.begin(), time_us.end(), ::isdigit)) << module;
  EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](char c) {
    return isalnum(c) || c == '-' || c == '_';
  })) << module;
  EXPECT_EQ(module.substr(prefix.size() + 6, 1) + module.substr(prefix.size() + 18), "_/probe.so");
  EXPECT_EQ(result.value("VARNEK_ONEFILE_PARENT"), std::to_string(pid));
}

// The payload block inside the executable: "KAY" followed by a zstd frame.
size_t find_payload(const std::string& image) {
  const std::string start = std::string("KAY") + "\x28\xb5\x2f\xfd";
  size_t at = image.find(start);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(image.find(start, at + 1), std::string::npos);
  return at;
}

TEST(Unpack, DamagedPayloadEndsWithItsMessage) {
  PackedApp app;
  app.pack_probe();
  const std::string image = read_text(app.executable());
  size_t payload = find_payload(image);
  struct Damage {
    size_t offset;
    char value;
    const char* message;
  };
  const Damage damages[] = {
      {payload, 'k', "Error, couldn't find attached data header.\n"},
      {payload + 3 + 5, '\x90', "Error, couldn't decode attached data.\n"},  // a 2^28 window
  };
  for (const Damage& damage : damages) {
    std::string damaged = image;
    damaged[damage.offset] = damage.value;
    write_text(app.executable(), damaged);
    RunResult result = app.run({"info"});
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_EQ(result.out, damage.message);
    EXPECT_EQ(result.err, "");
  }
}

// A TMPDIR that names nothing is named in the error and never made (a typo
// would otherwise leave a folder behind); folders below the temp folder that
// the template names are made.
TEST(Unpack, MissingTempDirectoryIsNamedAndLevelsBelowItAreMade) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  for (const char* unpack_dir : {"{TEMP}/onefile_{PID}_{RANDOM}", "{TEMP}/kept"}) {
    SCOPED_TRACE(unpack_dir);
    app.pack_with("probe.so", {"--unpack-dir", unpack_dir, "--level", "1"});
    RunOptions options;
    std::string missing = (app.temp() / "typo" / "missing").string();
    options.environment["TMPDIR"] = missing;
    RunResult refused = app.run({"exit", "3"}, options);
    EXPECT_EQ(refused.exit_code(), 2);
    EXPECT_EQ(refused.err, "Error, failed to open '" + missing + "' for writing.\n");
    EXPECT_TRUE(app.temp_entries().empty());
  }
  app.pack_with("probe.so",
                {"--unpack-dir", "{TEMP}/sub/deeper/run_{PID}_{RANDOM}", "--level", "1"});
  RunResult made = app.run({"exit", "3"});
  EXPECT_EQ(made.exit_code(), 3) << made.err;
  EXPECT_TRUE(fs::is_empty(app.temp() / "sub" / "deeper"));
}

// The loader expands "$ORIGIN", "$LIB" and "$PLATFORM" in a path it is given:
// a temp folder named so still loads the module and, through its RUNPATH,
// the library beside it.
TEST(Unpack, TempFolderWithLoaderTokensInItsNameLoads) {
  PackedApp app;
  app.add_module(NEEDS_LIBRARY_MODULE, "needs.so");
  fs::copy_file(EXEC_PROBE_LIBRARY, app.app() / fs::path(EXEC_PROBE_LIBRARY).filename());
  fs::path temp = app.temp() / "$ORIGIN" / "$LIB";
  fs::create_directories(temp);
  for (const char* unpack_dir : {"{TEMP}/onefile_{PID}_{RANDOM}", "{TEMP}/kept"}) {
    SCOPED_TRACE(unpack_dir);
    app.pack_with("needs.so", {"--unpack-dir", unpack_dir, "--level", "1"});
    RunOptions options;
    options.environment["TMPDIR"] = temp.string();
    RunResult result = app.run({}, options);
    EXPECT_EQ(result.exit_code(), 3) << result.err;
  }
}

}  // namespace
