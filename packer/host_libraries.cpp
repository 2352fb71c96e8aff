/*
 * Decides which shared libraries a packed program takes from the machine it runs on instead of
 * carrying them. comes_from_host first tries the caller's rules in order, and the first matching
 * pattern decides. Without a match it falls back to fixed shell-style pattern lists: on Windows
 * the system DLL list, compared without regard to case; elsewhere glibc's parts plus the libraries
 * tied to drivers and sanitizers, compared exactly. is_c_library_part checks the glibc list alone.
 */
#include "packer/host_libraries.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>

namespace {

// glibc's own libraries.
constexpr const char* c_library_parts[] = {
    "ld-linux-x86-64.so.*", "ld-linux.so.*",        "libc.so.*",         "libm.so.*",
    "libdl.so.*",           "libpthread.so.*",      "librt.so.*",        "libutil.so.*",
    "libresolv.so.*",       "libanl.so.*",          "libnsl.so.1",       "libmvec.so.*",
    "libnss_*.so.*",        "libBrokenLocale.so.*", "libthread_db.so.*", "libc_malloc_debug.so.*",
    "libmemusage.so",       "libpcprofile.so",      "libcidn.so.*",      "libSegFault.so"};

// What must match the machine's drivers and display server, and the
// sanitizers' runtimes.
constexpr const char* driver_libraries[] = {
    "libGL.so.*",      "libGLX.so.*",       "libGLX_*.so*",   "libGLdispatch.so.*",
    "libOpenGL.so.*",  "libGLESv1_CM.so.*", "libGLESv2.so.*", "libglapi.so.*",
    "libEGL.so.*",     "libEGL_*.so*",      "libgbm.so.*",    "libdrm.so.*",
    "libdrm_*.so.*",   "libvulkan.so.*",    "libcuda.so*",    "libcudadebugger.so*",
    "libnvidia-*.so*", "libnvcuvid.so*",    "libnvoptix.so*", "libOpenCL.so*",
    "libva.so.*",      "libva-*.so.*",      "libvdpau.so.*",  "libasan.so.*",
    "libubsan.so.*",   "libtsan.so.*",      "liblsan.so.*",   "libhwasan.so.*"};

// Windows: the API sets and the DLLs of every Windows installation. The
// C++ runtime of a toolchain (libstdc++-6.dll, vcruntime140.dll) is not
// among them and is carried.
constexpr const char* windows_system_libraries[] = {
    "api-ms-win-*",    "ext-ms-*",     "kernel32.dll", "kernelbase.dll", "ntdll.dll",
    "user32.dll",      "gdi32.dll",    "gdiplus.dll",  "advapi32.dll",   "shell32.dll",
    "shlwapi.dll",     "shcore.dll",   "ole32.dll",    "oleaut32.dll",   "olepro32.dll",
    "combase.dll",     "comctl32.dll", "comdlg32.dll", "ws2_32.dll",     "wsock32.dll",
    "mswsock.dll",     "msvcrt.dll",   "ucrtbase.dll", "version.dll",    "winmm.dll",
    "crypt32.dll",     "bcrypt.dll",   "ncrypt.dll",   "secur32.dll",    "sspicli.dll",
    "imm32.dll",       "setupapi.dll", "cfgmgr32.dll", "userenv.dll",    "wininet.dll",
    "winhttp.dll",     "iphlpapi.dll", "dnsapi.dll",   "netapi32.dll",   "mpr.dll",
    "psapi.dll",       "dbghelp.dll",  "rpcrt4.dll",   "uxtheme.dll",    "dwmapi.dll",
    "opengl32.dll",    "glu32.dll",    "d3d9.dll",     "d3d11.dll",      "d3d12.dll",
    "dxgi.dll",        "d2d1.dll",     "dwrite.dll",   "dsound.dll",     "dinput8.dll",
    "xinput1_4.dll",   "winspool.drv", "wtsapi32.dll", "powrprof.dll",   "hid.dll",
    "normaliz.dll",    "wldap32.dll",  "msimg32.dll",  "usp10.dll",      "windowscodecs.dll",
    "propsys.dll",     "wintrust.dll", "avrt.dll",     "urlmon.dll",     "oleacc.dll",
    "odbc32.dll",      "credui.dll",   "winusb.dll",   "ntdsapi.dll",    "msi.dll",
    "mscoree.dll",     "dbgeng.dll",   "winscard.dll", "mf.dll",         "mfplat.dll",
    "mfreadwrite.dll", "ksuser.dll",   "evr.dll",      "msacm32.dll",    "vulkan-1.dll"};

// FNM_PATHNAME and FNM_PERIOD are not set, so * matches any characters, dots included. For
// example, "libc.so.*" matches "libc.so.6" but not "libc.so", and "libnvidia-*.so*" matches
// "libnvidia-ml.so.1".
bool matches(const char* pattern, const std::string& name, bool fold_case) {
  return fnmatch(pattern, name.c_str(), fold_case ? FNM_CASEFOLD : 0) == 0;
}

// Takes the array size from the array's type, so any fixed list is passed without a count; any_of
// stops at the first match.
template <size_t count>
bool matches_any(const char* const (&patterns)[count], const std::string& name, bool fold_case) {
  return std::any_of(std::begin(patterns), std::end(patterns),
                     [&](const char* pattern) { return matches(pattern, name, fold_case); });
}

}  // namespace

bool comes_from_host(const std::string& name, os::System system,
                     const std::vector<LibraryRule>& rules) {
  bool windows = system == os::System::windows;
  // The first matching rule returns at once, so an earlier rule overrides later rules and the
  // fixed lists. A carried library is packed, hence the negation. Rules are compared without case
  // only on Windows.
  for (const LibraryRule& rule : rules) {
    if (matches(rule.pattern.c_str(), name, windows)) return !rule.carried;
  }
  // Windows consults only its own list; the glibc and driver patterns apply only to other systems.
  if (windows) return matches_any(windows_system_libraries, name, true);
  return matches_any(c_library_parts, name, false) || matches_any(driver_libraries, name, false);
}

// Ignores the rules and the system: only the glibc list, matched with case.
bool is_c_library_part(const std::string& name) {
  return matches_any(c_library_parts, name, false);
}
