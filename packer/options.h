// The packer's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/host_libraries.h"

struct PackOptions {
  std::filesystem::path app_dir;
  std::string module;  // relative to app_dir
  // --exec: a program relative to app_dir, run by the exec adapter (which
  // then is the module).
  std::string exec;
  // --python: the script (relative to app_dir) or, with "-m", the module
  // that the Python adapter runs; the interpreter's prefix (by default that
  // of the python3 on PATH) and a venv whose packages come along.
  std::string python_script;
  std::string python_module;
  std::filesystem::path python_home;
  std::filesystem::path venv;
  std::filesystem::path output;
  std::string target = "linux";
  int level = 19;
  unsigned threads = 0;  // 0: one per processor
  // The decoder's window: by default the smallest that covers the whole
  // archive, so that a small application unpacks in little memory.
  std::optional<int> window_log;
  // The first window stored raw for a quicker start of the application, or
  // compressed like the rest (--compress-start).
  bool raw_start = true;
  std::filesystem::path payload_copy;  // --write-payload: the block, also as a file
  bool quiet = false;
  // The module's format, machine and run_code looked at before packing.
  bool check_module = true;
  // Every file's time, in seconds since 1970 (--mtime, or SOURCE_DATE_EPOCH
  // from the environment), for output that does not depend on when the
  // files were made; otherwise each file keeps its own time.
  std::optional<int64_t> mtime;
  std::string company = "Onefile";
  std::string product;  // the module's (or program's) name without its extension when absent
  std::string version = "1.0.50.0";
  // Where the application is unpacked: a folder of its own for each run
  // (a template with {PID}, {TIME_US}, {RANDOM} or {TIME}), or one kept
  // folder that the first run makes and every later run starts from.
  std::string unpack_dir = "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
  // Linux: folders relative to app_dir where the application's libraries
  // lie, searched for the libraries its files need; the first (by default
  // the module's own folder) also takes the libraries carried from this
  // machine.
  std::vector<std::string> library_folders;
  // --include-lib and --exclude-lib in the order given: which libraries the
  // executable carries, before the list of those the user's machine has.
  std::vector<LibraryRule> library_rules;
  // A needed library that is not found is a warning instead of an error.
  bool allow_missing = false;
  // Windows: folders searched for DLLs after APP_DIR and the toolchain's.
  std::vector<std::filesystem::path> dll_folders;
  // Windows only: the version resource's description, the icon (a PNG or an
  // .ico of PNG images) and the manifest's application name.
  std::string description;
  std::filesystem::path icon;
  std::string name;
};

inline constexpr char pack_usage[] =
    "usage: onefile-pack APP_DIR --module NAME -o OUTPUT [OPTION...]\n"
    "       onefile-pack APP_DIR --exec PROGRAM -o OUTPUT [OPTION...]\n"
    "       onefile-pack APP_DIR --python SCRIPT|-m MODULE -o OUTPUT [--python-home PREFIX]\n"
    "                    [--venv DIR] [OPTION...]\n"
    "       onefile-pack --list EXECUTABLE\n"
    "       onefile-pack --extract EXECUTABLE DIR\n"
    "       onefile-pack --help | --version\n"
    "\n"
    "Writes a single executable that carries every regular file below APP_DIR and runs\n"
    "the module NAME (a path relative to APP_DIR) when started. --list shows what an\n"
    "executable carries, the module first; --extract writes it into DIR.\n"
    "\n"
    "  --module NAME          the application module (a DLL for --target windows)\n"
    "  --exec PROGRAM         instead of a module: a program of APP_DIR (relative path)\n"
    "                         that runs with the user's arguments, environment and\n"
    "                         streams; its exit code is the run's\n"
    "  --python SCRIPT, --python -m MODULE\n"
    "                         Linux: instead of a module, a Python application that runs\n"
    "                         in the CPython packed with it: libpython, the standard\n"
    "                         library and --venv's packages, from --python-home (default:\n"
    "                         the prefix of the python3 on PATH)\n"
    "  -o, --output OUTPUT    the executable (\".exe\" is added for Windows when missing)\n"
    "  --target linux|windows the system the executable is for (default linux)\n"
    "  --unpack-dir TEMPLATE  where a run unpacks: with {PID}, {TIME_US}, {RANDOM} or\n"
    "                         {TIME} a folder of its own that goes after the run (the\n"
    "                         default, {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}); otherwise\n"
    "                         a kept folder, such as "
    "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION},\n"
    "                         that the first run unpacks and later runs start from. Keys:\n"
    "                         {TEMP} {HOME} {CACHE_DIR} {PROGRAM} {PROGRAM_DIR}\n"
    "                         {PROGRAM_BASE} {COMPANY} {PRODUCT} {VERSION}, \"\\\" or \"/\"\n"
    "                         between levels\n"
    "  --lib-dir DIR          Linux: a folder of APP_DIR where the application's libraries\n"
    "                         lie, searched after the top folder (may be given more than\n"
    "                         once; default: the module's folder); the first also takes\n"
    "                         the libraries carried from this machine\n"
    "  --exclude-lib GLOB     do not carry the libraries whose file name matches GLOB:\n"
    "                         the user's machine has them (may be repeated)\n"
    "  --include-lib GLOB     carry them even where they are among the libraries of the\n"
    "                         user's machine (the C library, GPU drivers, Windows DLLs)\n"
    "  --allow-missing        a needed library that is not found is a warning, not an error\n"
    "  --dll-path DIR         Windows: a folder searched for DLLs after APP_DIR and the\n"
    "                         toolchain's runtime folders (may be repeated)\n"
    "  --level N              zstd level, 1 to 22 (default 19)\n"
    "  --threads N            compress on N threads (default: one per processor); the\n"
    "                         executable is the same byte for byte for any N\n"
    "  --window-log N         the decoder's window, 10 to 27 (default: covers the archive)\n"
    "  --compress-start       compress the first 128 KiB too (by default stored as they\n"
    "                         are, for a quicker start)\n"
    "  --company S, --product S, --version A.B.C.D\n"
    "                         the strings the executable carries (Windows: its version\n"
    "                         resource)\n"
    "  --description S, --icon FILE, --name S\n"
    "                         Windows only: the description, the icon (a PNG or an .ico\n"
    "                         of PNG images) and the manifest's application name\n"
    "  --mtime SECONDS        give every unpacked file this time (seconds since 1970)\n"
    "                         instead of its own; SOURCE_DATE_EPOCH does the same\n"
    "  --no-module-check      pack the module without looking at its format, machine and\n"
    "                         run_code export (by default a module the launcher could\n"
    "                         not load or call is refused)\n"
    "  --write-payload FILE   also write the payload block to FILE\n"
    "  -q, --quiet            no progress and no summary\n"
    "  -h, --help             this text\n"
    "      --version          the packer's version (as the only argument)\n";

// Seconds since 1970 as --mtime and SOURCE_DATE_EPOCH give them; throws
// PackError naming the source otherwise.
int64_t parse_epoch_seconds(const std::string& source, const std::string& text);

// Throws PackError for anything it cannot take; sets help when asked for it.
PackOptions parse_pack_options(const std::vector<std::string>& arguments, bool* help);
