// An application folder packed into a real executable in a private folder,
// run with its own TMPDIR.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process_runner.h"
#include "support/temp_dir.h"

class PackedApp {
 public:
  PackedApp();

  const std::filesystem::path& app() const { return app_; }
  const std::filesystem::path& temp() const { return temp_; }  // the runs' TMPDIR
  const std::filesystem::path& executable() const { return executable_; }
  const std::filesystem::path& work() const { return work_; }

  // Copies a module built for the tests into the application folder.
  void add_module(const std::filesystem::path& module, const std::string& name);
  // Packs the folder with the given module; fails the test when packing fails.
  void pack_with(const std::string& module, const std::vector<std::string>& extra = {});
  // Packs the probe module (tests/modules/probe.cpp) as the application's
  // module, copying it in first when it is not there yet.
  void pack_probe(const std::vector<std::string>& extra = {});
  // Packs with the tools built without the sanitizers from now on (their
  // dlopen interceptor searches the RUNPATH of the sanitizer's runtime
  // instead of the caller's).
  void use_release_tools() { packer_ = RELEASE_PACK; }

  RunResult run(const std::vector<std::string>& arguments, RunOptions options = {}) const;
  pid_t start(const std::vector<std::string>& arguments, RunOptions options = {}) const;
  std::vector<std::filesystem::path> temp_entries() const;

 private:
  TempDir root_;
  std::filesystem::path app_, temp_, work_, executable_;
  std::filesystem::path packer_ = ONEFILE_PACK;
};

// The suites that run the probe as their application: packed before each
// test with the default options.
class PackedProbe : public ::testing::Test {
 protected:
  void SetUp() override { app_.pack_probe(); }
  PackedApp app_;
};
