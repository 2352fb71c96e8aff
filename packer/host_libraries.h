// Which libraries an executable carries and which it takes from the machine
// it runs on. The machine's own are the C library (its parts must match the
// system's dynamic loader), the libraries that must match the machine's
// drivers and display (GL, EGL, Vulkan, DRM, CUDA, OpenCL, VA-API, VDPAU),
// the sanitizers' runtimes (each must be a program's first library) and, on
// Windows, the system's DLLs. The user's --include-lib and --exclude-lib
// come first, the first that matches deciding.
#pragma once

#include <string>
#include <vector>

#include "platform/os.h"

struct LibraryRule {
  std::string pattern;  // a shell glob on the library's file name
  bool carried;         // --include-lib, or --exclude-lib
};

// Whether the named library comes from the user's machine rather than the
// executable.
bool comes_from_host(const std::string& name, os::System system,
                     const std::vector<LibraryRule>& rules);

// A library of the C library itself (libc.so.6, libm.so.6, the loader, ...),
// whose symbol versions tell the oldest C library a file runs with.
bool is_c_library_part(const std::string& name);
