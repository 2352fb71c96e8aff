// The Windows version resource (VS_VERSIONINFO) of a packed executable.
#pragma once

#include <string>

struct VersionStrings {
  std::string company;
  std::string product;
  std::string description;  // begins with the product
  std::string version;      // four dotted numbers
  std::string original_filename;
  std::string internal_name;
};

// The resource's bytes: the fixed part (structure version 0, file type
// application) and one string table "000004b0" with one translation.
std::string make_version_resource(const VersionStrings& strings);
