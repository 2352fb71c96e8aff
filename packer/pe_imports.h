// The DLLs a PE image imports, at load time and delayed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PeImports {
  // A PE32+ image for x86-64, which the Windows launcher loads; otherwise
  // machine names what it is built for and nothing else is read.
  bool loads_here = false;
  std::string machine;
  std::vector<std::string> dlls;
};

// nullopt when the file is no PE image. Throws PackError naming
// display_name when its import tables lie outside the file.
std::optional<PeImports> read_pe_imports(const std::filesystem::path& path,
                                         const std::string& display_name);
