// An ordinary Windows console program for the exec adapter under Wine: it
// reports its arguments (UTF-8, in hex) and ends with the code it is given.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string hex_utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string report = "program=console\n";
  for (int i = 1; i < argc; ++i) report += "arg=" + hex_utf8(argv[i]) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report.data(), static_cast<DWORD>(report.size()),
            &written, nullptr);
  return argc > 2 && std::wstring(argv[1]) == L"exit"
             ? static_cast<int>(wcstoul(argv[2], nullptr, 10))
             : 0;
}
