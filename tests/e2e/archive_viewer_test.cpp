// onefile-pack --list and --extract: what an executable carries, read back
// from Linux and Windows executables alike.
#include <gtest/gtest.h>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

RunResult pack_command(const std::vector<std::string>& arguments, const PackedApp& app) {
  return pack(arguments, app.work());
}

// Four files: the 10-byte module, a.txt of 5, b.bin of 300003 and an empty one, 300018 bytes in
// all, which the listing's total below must show.
void fill(const PackedApp& app, const std::string& module) {
  write_text(app.app() / module, "the module");
  write_text(app.app() / "a.txt", "alpha");
  write_text(app.app() / "sub" / "deeper" / "b.bin", std::string(300000, '\x01') + "end");
  write_text(app.app() / "sub" / "empty", "");
}

TEST(ArchiveViewer, ListsTheModuleFirstAndExtractsTheFolderByteForByte) {
  std::vector<std::pair<std::string, std::string>> targets = {{"linux", "app.so"}};
  // The Windows target is covered only when the build holds its link.cfg; otherwise only Linux
  // runs.
  if (fs::exists(fs::path(BUILD_DIRECTORY) / "lib/onefile/windows-x86_64/link.cfg")) {
    targets.push_back({"windows", "app.dll"});
  }
  for (const auto& [target, module] : targets) {
    SCOPED_TRACE(target);
    PackedApp app;
    fill(app, module);
    fs::path executable = app.work() / (target == "windows" ? "app.exe" : "app");
    RunResult packed = pack_command({app.app().string(), "--module", module, "--target", target,
                                     "-o", executable.string(), "--quiet", "--no-module-check"},
                                    app);
    ASSERT_EQ(packed.exit_code(), 0) << packed.err;

    RunResult listed = pack_command({"--list", executable.string()}, app);
    EXPECT_EQ(listed.exit_code(), 0) << listed.err;
    // Sizes are right-aligned to twelve columns, and rfind at position 0 checks that the listing
    // starts with the module and then a.txt.
    std::string expected_start = "          10  " + module + "\n           5  a.txt\n";
    EXPECT_EQ(listed.out.rfind(expected_start, 0), 0u) << listed.out;
    // A nested entry is listed with forward slashes and its full size.
    EXPECT_NE(listed.out.find("      300003  sub/deeper/b.bin\n"), std::string::npos);
    EXPECT_NE(listed.out.find("\n4 files, 300018 bytes, packed into "), std::string::npos)
        << listed.out;

    fs::path out = app.work() / "out";
    RunResult extracted = pack_command({"--extract", executable.string(), out.string()}, app);
    EXPECT_EQ(extracted.exit_code(), 0) << extracted.err;
    // read_tree compares the extracted folder with the source, the empty file included.
    EXPECT_EQ(read_tree(out), read_tree(app.app()));
    // Never over what is there.
    RunResult again = pack_command({"--extract", executable.string(), out.string()}, app);
    // A second extraction into the same folder must fail with exit code 1 and name the existing
    // file instead of writing over it.
    EXPECT_EQ(again.exit_code(), 1);
    EXPECT_NE(again.err.find("File exists"), std::string::npos) << again.err;
  }
}

TEST(ArchiveViewer, NeverWritesThroughALinkInTheTargetFolder) {
  PackedApp app;
  fill(app, "app.so");
  app.pack_with("app.so", {"--no-module-check"});
  fs::path out = app.work() / "out";
  fs::path elsewhere = app.work() / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  // out/sub is a link to elsewhere, so writing sub/deeper/b.bin through it would land outside out;
  // the extraction must stop and leave elsewhere empty.
  fs::create_directory_symlink(elsewhere, out / "sub");
  RunResult extracted = pack_command({"--extract", app.executable().string(), out.string()}, app);
  EXPECT_EQ(extracted.exit_code(), 1);
  EXPECT_NE(extracted.err.find("a link or a file stands there"), std::string::npos)
      << extracted.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(ArchiveViewer, FileWithoutAPayloadIsAOneLineError) {
  PackedApp app;
  write_text(app.work() / "plain", std::string("KAY\x28\xb5\x2f\xfd", 7) + "not a frame");
  // An ordinary executable and a small file of stray bytes and text must each give, for both
  // --list and --extract, exit code 1, this exact one-line message and nothing on standard output.
  for (const std::string& file : {std::string("/bin/sh"), (app.work() / "plain").string()}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--list", file},
          std::vector<std::string>{"--extract", file, (app.work() / "x").string()}}) {
      RunResult result = pack_command(command, app);
      EXPECT_EQ(result.exit_code(), 1);
      EXPECT_EQ(result.err, "onefile-pack: error: '" + file + "' carries no packed application\n");
      EXPECT_EQ(result.out, "");
    }
  }
}

}  // namespace
