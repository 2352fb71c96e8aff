// Shared by the Windows backend's files. os.h comes first: its constants
// carry the names that <windows.h> defines as macros, so after this point the
// backend uses the system's own constants and types only.
#pragma once

#include "platform/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which they build on.
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

namespace windows_backend {

inline wchar_t* to_wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const wchar_t* to_wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

}  // namespace windows_backend
