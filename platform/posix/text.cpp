#include <cstring>

#include "platform/posix/posix_internal.h"
#include "platform/unicode.h"

namespace posix {

std::string to_utf8(const char16_t* text) {
  size_t length = convert_utf16_to_utf8(text, nullptr, 0);
  std::string out(length, '\0');
  convert_utf16_to_utf8(text, out.data(), length + 1);
  return out;
}

std::u16string to_utf16(const char* text) {
  size_t length = convert_utf8_to_utf16(text, nullptr, 0);
  std::u16string out(length, u'\0');
  convert_utf8_to_utf16(text, out.data(), length + 1);
  return out;
}

std::string to_system_path(const char16_t* path) {
  std::string out = to_utf8(path);
  for (char& byte : out) {
    if (byte == '\\') byte = '/';
  }
  return out;
}

std::u16string from_system_path(const std::string& path) {
  std::u16string out = to_utf16(path.c_str());
  for (char16_t& unit : out) {
    if (unit == u'/') unit = u'\\';
  }
  return out;
}

os::DWORD copy_out(const std::u16string& text, char16_t* buffer, os::DWORD capacity) {
  if (buffer == nullptr || text.size() + 1 > capacity) {
    return static_cast<os::DWORD>(text.size() + 1);
  }
  memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return static_cast<os::DWORD>(text.size());
}

}  // namespace posix
