// What the launcher will load: checked at pack time, so that a module of the
// wrong format, for another machine or without run_code is one line here
// instead of a failure of every run on the user's machine.
#pragma once

#include <filesystem>
#include <string>

#include "platform/os.h"

// Throws PackError unless the file is a module the launcher of the target
// can load and call: for Linux an ELF shared object for x86-64, for Windows
// a PE32+ DLL for x86-64, each exporting run_code. display_name is the
// module as the user named it.
void check_application_module(const std::filesystem::path& module, const std::string& display_name,
                              os::System target);

// The file's first count bytes (fewer when it is shorter or unreadable).
std::string read_file_start(const std::filesystem::path& path, size_t count);

// An ELF file (by its magic bytes).
bool is_elf_file(const std::filesystem::path& path);
