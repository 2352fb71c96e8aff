// An application whose compressed payload passes 2 GiB packs and runs on
// Linux, the launcher holding no more than its decoder's window in memory
// however large the payload. It writes and reads several GB, so it runs
// only when asked for: ONEFILE_LARGE_TESTS=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

TEST(LargePayload, PastTwoGibibytesPacksAndRunsWithinTheWindow) {
  const char* asked = getenv("ONEFILE_LARGE_TESTS");
  if (asked == nullptr || std::string(asked) != "1") {
    GTEST_SKIP() << "set ONEFILE_LARGE_TESTS=1 to pack and run a payload past 2 GiB";
  }
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  // Incompressible: the block is as large as the file.
  constexpr uint64_t size = (uint64_t{2} << 30) + (uint64_t{200} << 20);
  fs::path large = app.app() / "large.bin";
  {
    std::ofstream out(large, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<uint64_t> chunk(1 << 17);
    for (uint64_t written = 0; written < size; written += chunk.size() * 8) {
      for (uint64_t& word : chunk) word = random();
      out.write(reinterpret_cast<const char*>(chunk.data()),
                static_cast<std::streamsize>(chunk.size() * 8));
    }
    ASSERT_TRUE(out.good());
  }
  app.pack_with("probe.so", {"--level", "1"});
  EXPECT_GT(fs::file_size(app.executable()), size);

  RunResult same = app.run({"same", "large.bin", large.string()});
  EXPECT_EQ(same.exit_code(), 0) << same.err;
  EXPECT_EQ(same.value("same"), "yes");
  RunResult memory = app.run({"peak-memory"});
  EXPECT_EQ(memory.exit_code(), 0) << memory.err;
  long peak = std::stol("0" + memory.value("peak-launcher"));
  EXPECT_GT(peak, 0) << memory.out;
  EXPECT_LT(peak, 512L << 10) << "kB resident in the launcher";
  EXPECT_TRUE(app.temp_entries().empty());
}

}  // namespace
