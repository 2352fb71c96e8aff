// The packer never writes over what it reads.
#pragma once

#include <filesystem>
#include <vector>

#include "packer/app_tree.h"

// Throws PackError when OUTPUT is APP_DIR, is (by its path or as the same
// file) one of the files that go into the executable, the module included, or
// is something other than a file or a link (a device, a FIFO), which the
// finished executable would replace.
void refuse_output_over_input(const std::filesystem::path& output,
                              const std::filesystem::path& app_dir,
                              const std::vector<AppFile>& files);
