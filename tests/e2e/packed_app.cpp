/*
 * Builds a private temporary tree with an application folder, a TMPDIR folder, a working folder
 * and an output folder, then drives the packer and the packed executable inside it. Packing runs
 * the current packer tool from the working folder on the application folder and writes the
 * executable into the output folder. Running starts that executable from the working folder with
 * TMPDIR pointed at the private temp folder, so a pack must succeed before run or start.
 */
#include "e2e/packed_app.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

PackedApp::PackedApp()
    : app_(root_.path() / "app"),
      temp_(root_.path() / "tmp"),
      work_(root_.path() / "work"),
      executable_(root_.path() / "out" / "packed app") {
  fs::create_directories(app_);
  fs::create_directories(temp_);
  fs::create_directories(work_);
  // The packer writes into this folder but is not relied on to create it.
  fs::create_directories(executable_.parent_path());
}

void PackedApp::add_module(const fs::path& module, const std::string& name) {
  fs::copy_file(module, app_ / name, fs::copy_options::overwrite_existing);
}

void PackedApp::pack_probe(const std::vector<std::string>& extra) {
  // The probe is copied only when absent, so a file already placed under that name is what gets
  // packed.
  if (!fs::exists(app_ / "probe.so")) add_module(PROBE_MODULE, "probe.so");
  pack_with("probe.so", extra);
}

void PackedApp::pack_with(const std::string& module, const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {app_.string(), "--module",           module,
                                        "-o",          executable_.string(), "--quiet"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  RunResult packed = run_program(packer_, arguments, {}, work_);
  // A fatal assertion here returns from this helper only, so the calling test keeps running after
  // a failed pack.
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
}

RunResult PackedApp::run(const std::vector<std::string>& arguments, RunOptions options) const {
  return wait_for(start(arguments, std::move(options)), work_);
}

pid_t PackedApp::start(const std::vector<std::string>& arguments, RunOptions options) const {
  options.environment.emplace("TMPDIR", temp_.string());
  // The executable's own path is passed as its argv[0].
  return start_program(executable_, executable_.string(), arguments, options, work_);
}

std::vector<fs::path> PackedApp::temp_entries() const {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(temp_)) entries.push_back(entry.path());
  return entries;
}
