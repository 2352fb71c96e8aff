// What the dynamic loader reads of an ELF file to find its libraries: the
// names it needs, its own name, its search folders and the symbol versions
// it asks of each library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ElfDynamic {
  // A 64-bit little-endian file for x86-64, which the loader here takes;
  // otherwise machine names what it is built for and nothing else is read.
  bool loads_here = false;
  std::string machine;
  bool shared_object = false;  // ET_DYN: a library, or a position-independent program
  std::vector<std::string> needed;
  std::string soname;
  std::optional<std::string> rpath;    // DT_RPATH
  std::optional<std::string> runpath;  // DT_RUNPATH
  // (library, version) of every symbol version asked for, such as
  // ("libc.so.6", "GLIBC_2.34").
  std::vector<std::pair<std::string, std::string>> version_needs;
};

// nullopt when the file is no ELF file, or an ELF file that is loaded by
// nobody (a relocatable object or a core dump). Throws PackError naming
// display_name when the headers or the dynamic section lie outside the file
// or contradict themselves.
std::optional<ElfDynamic> read_elf_dynamic(const std::filesystem::path& path,
                                           const std::string& display_name);

// The highest "GLIBC_x.y[.z]" version in the list, "" when there is none.
std::string highest_glibc_version(const std::vector<std::string>& versions);
