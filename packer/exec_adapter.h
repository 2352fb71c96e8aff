// --exec: an ordinary program packed with the exec adapter, a prebuilt
// application module that runs it with the user's arguments, environment
// and standard streams and returns its exit code. The adapter is the
// archive's first entry ("onefile-exec.so" or "onefile-exec.dll"), and a
// small config beside it ("onefile-exec.cfg") names the program. The
// program finds its libraries through the RUNPATH the packer gives it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "packer/app_tree.h"
#include "packer/options.h"

// The adapter's archive name on the target.
std::u16string exec_adapter_name(const std::string& target);

// Checks the program (a file of APP_DIR that the target can run) and puts
// the adapter first and the config (written into work_dir) into files.
// Throws PackError.
void add_exec_adapter(const PackOptions& options, const std::filesystem::path& launcher_directory,
                      const std::filesystem::path& work_dir, std::vector<AppFile>& files);
