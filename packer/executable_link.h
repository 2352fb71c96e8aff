// Linking the launcher archive with a generated object that carries the
// payload block and the build's strings, into one executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// How to link for one target; read from link.cfg beside the launcher archive.
struct LinkRecipe {
  std::filesystem::path directory;
  std::string driver;
  std::vector<std::string> flags;
  std::vector<std::filesystem::path> libraries;
  std::vector<std::string> flags_after;
};

struct BuildStrings {
  std::string extraction_template;
  std::u16string module_name;  // the first entry's archive name
  std::string company;
  std::string product;
  std::string version;
};

// lib/onefile/<target> beside the packer's own bin folder, in the build tree
// and after installation alike.
std::filesystem::path find_launcher_directory(const std::string& target);
LinkRecipe read_link_recipe(const std::filesystem::path& directory);

// The entries' modification times in archive order (nanoseconds since 1970)
// and the digest of the table as the launcher checks it.
struct EntryTimes {
  std::vector<int64_t> times;
  uint64_t digest;
};

// The entries' sizes and names (as many as the archive has), by which a kept folder is
// verified at every start, and their digest: XXH64 of the names (UTF-16LE,
// each closed by a 0 unit) seeded with XXH64 (seed 0) of the sizes (64-bit
// little endian each).
struct EntryTable {
  std::vector<uint64_t> sizes;
  std::vector<std::u16string> names;
  uint64_t digest = 0;
};

// Writes an assembly source into work_dir that defines the payload symbols
// over work_dir/payload.bin (block_length bytes), its digest, the entries'
// times, sizes and names and the build's strings, in read-only data of the
// target's object format; returns the source's name.
std::string write_payload_object_source(const std::filesystem::path& work_dir,
                                        uint64_t block_length, uint64_t digest,
                                        const EntryTimes& times, const EntryTable& entries,
                                        const BuildStrings& strings, const std::string& target);

// Names a compiler driver to link with instead of the recipe's.
inline constexpr char linker_variable[] = "ONEFILE_PACK_LINKER";

// Runs the recipe's driver (or the one linker_variable names) in work_dir on the given sources;
// output is written at the given path. Throws PackError with the linker's own messages. The driver
// runs in a process group of its own.
void link_executable(const LinkRecipe& recipe, const std::filesystem::path& work_dir,
                     const std::vector<std::string>& sources, const std::filesystem::path& output);

// At start-up: the processes the linker starts become the packer's own when
// their parent ends, so that stop_linker can wait for every one of them.
void adopt_linker_processes();

// From a signal handler: ends the running linker with everything it started
// and waits until none of it is left. Nothing when no linker runs.
// Async-signal-safe.
void stop_linker();
