// The dynamic loader's cache of this machine (/etc/ld.so.cache, as ldconfig
// writes it): where the loader finds a library by name when no folder of
// the file's own names it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

// Library name to path, for the x86-64 libraries of the cache; empty when
// the file is missing or of a format this packer does not know (the
// system's folders are searched after it anyway).
std::map<std::string, std::filesystem::path> read_loader_cache(const std::filesystem::path& path);
