// Text as lowercase hexadecimal digits, two per byte: arguments compared
// exactly, whatever bytes they hold.
#pragma once

#include <string>

inline std::string hex_of(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
