// The packer's command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct PackOptions {
  std::filesystem::path app_dir;
  std::string module;  // relative to app_dir
  std::filesystem::path output;
  std::string target = "linux";
  int level = 19;
  int window_log = 27;
  bool quiet = false;
  std::string company = "Onefile";
  std::string product;  // the module's name without its extension when absent
  std::string version = "1.0.50.0";
};

inline constexpr char pack_usage[] =
    "usage: onefile-pack APP_DIR --module NAME -o OUTPUT [--level N] [--window-log N] [--quiet]\n"
    "                    [--company S] [--product S] [--version A.B.C.D]\n"
    "Writes a single executable that carries every regular file below APP_DIR and runs\n"
    "the module NAME (a path relative to APP_DIR) when started.\n";

// Throws PackError for anything it cannot take; sets help when asked for it.
PackOptions parse_pack_options(const std::vector<std::string>& arguments, bool* help);
