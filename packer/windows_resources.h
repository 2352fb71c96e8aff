// The resources of a Windows executable (icons, version, manifest), written
// as an assembly source of the .rsrc section that the linker places into the
// image: the three-level directory (type, id, language neutral) and the data.
#pragma once

#include <filesystem>
#include <string>

#include "packer/version_resource.h"

struct WindowsResources {
  std::filesystem::path icon;  // empty: the default picture
  VersionStrings version;
  std::string application_name;
};

// Writes the data files and resources.s into work_dir; returns the source's name.
std::string write_windows_resources(const std::filesystem::path& work_dir,
                                    const WindowsResources& resources);
