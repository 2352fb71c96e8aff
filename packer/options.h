// The packer's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PackOptions {
  std::filesystem::path app_dir;
  std::string module;  // relative to app_dir
  std::filesystem::path output;
  std::string target = "linux";
  int level = 19;
  // The decoder's window: by default the smallest that covers the whole
  // archive, so that a small application unpacks in little memory.
  std::optional<int> window_log;
  // The first window stored raw for a quicker start of the application, or
  // compressed like the rest (--compress-start).
  bool raw_start = true;
  std::filesystem::path payload_copy;  // --write-payload: the block, also as a file
  bool quiet = false;
  std::string company = "Onefile";
  std::string product;  // the module's name without its extension when absent
  std::string version = "1.0.50.0";
  // Where the application is unpacked: a folder of its own for each run
  // (a template with {PID}, {TIME_US}, {RANDOM} or {TIME}), or one kept
  // folder that the first run makes and every later run starts from.
  std::string unpack_dir = "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
  // Windows only: the version resource's description, the icon (a PNG or an
  // .ico of PNG images) and the manifest's application name.
  std::string description;
  std::filesystem::path icon;
  std::string name;
};

inline constexpr char pack_usage[] =
    "usage: onefile-pack APP_DIR --module NAME -o OUTPUT [--target linux|windows] [--level N]\n"
    "                    [--window-log N] [--compress-start] [--quiet] [--company S]\n"
    "                    [--product S] [--version A.B.C.D] [--description S] [--icon FILE]\n"
    "                    [--name S] [--write-payload FILE] [--unpack-dir TEMPLATE]\n"
    "Writes a single executable that carries every regular file below APP_DIR and runs\n"
    "the module NAME (a path relative to APP_DIR) when started. For --target windows the\n"
    "module is a DLL and OUTPUT a Windows executable (\".exe\" is added when missing).\n"
    "The first 128 KiB of the archive are stored uncompressed, which shortens every start\n"
    "of the application; --compress-start compresses them too (a smaller file).\n"
    "--unpack-dir sets where a run unpacks, with the keys {TEMP}, {HOME}, {CACHE_DIR},\n"
    "{PROGRAM_DIR}, {PROGRAM_BASE}, {COMPANY}, {PRODUCT}, {VERSION}, {PID}, {TIME_US},\n"
    "{RANDOM} and {TIME}, and \"\\\\\" or \"/\" between levels. With {PID}, {TIME_US},\n"
    "{RANDOM} or {TIME} every run unpacks anew and removes its folder (the default,\n"
    "{TEMP}\\\\onefile_{PID}_{TIME_US}_{RANDOM}); any other template names a kept folder,\n"
    "such as {CACHE_DIR}\\\\{COMPANY}\\\\{PRODUCT}\\\\{VERSION}: the first run unpacks into it\n"
    "and every later run starts from it at once.\n";

// Throws PackError for anything it cannot take; sets help when asked for it.
PackOptions parse_pack_options(const std::vector<std::string>& arguments, bool* help);
