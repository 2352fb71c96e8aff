/*
 * Builds the bytes of a Windows version resource as a tree of nodes. Each node is a 16-bit length,
 * a value length, a type, a UTF-16 key and an aligned value. Writer::open writes a zero length and
 * returns the node's start. Writer::close patches in the final byte count, which covers all the
 * node's children. Nodes must therefore be closed inner first, as make_version_resource does. All
 * numbers are written little-endian.
 */
#include "packer/version_resource.h"

#include <cstdint>
#include <vector>

#include "packer/pack_error.h"
#include "platform/unicode.h"

namespace {

// One node of the version tree: length, value length, type, key, padding,
// value, padding, children. Lengths are filled in when the node is closed.
class Writer {
 public:
  size_t open(const std::string& key, uint16_t value_length, uint16_t type) {
    // Every node starts on a 4-byte boundary. The key is padded too, so the value is also aligned.
    align();
    size_t start = bytes_.size();
    put16(0);
    put16(value_length);
    put16(type);
    put_wide(key);
    align();
    return start;
  }
  void close(size_t start) {
    // Every length in the tree is 16 bits, the whole resource's included.
    if (bytes_.size() - start > 0xFFFF) {
      throw PackError(
          "the version strings are too long: the version resource holds at most 65535 bytes");
    }
    uint16_t length = static_cast<uint16_t>(bytes_.size() - start);
    bytes_[start] = static_cast<char>(length & 0xFF);
    bytes_[start + 1] = static_cast<char>(length >> 8);
  }
  void put16(uint16_t value) {
    bytes_ += static_cast<char>(value & 0xFF);
    bytes_ += static_cast<char>(value >> 8);
  }
  void put32(uint32_t value) {
    put16(static_cast<uint16_t>(value & 0xFFFF));
    put16(static_cast<uint16_t>(value >> 16));
  }
  // UTF-16 with a terminator; returns its length in units, terminator included.
  uint16_t put_wide(const std::string& text) {
    // The first conversion, given no buffer, sets the number of units. Passing size + 1 lets the
    // terminator go into the slot std::u16string always reserves. The terminator is written
    // explicitly afterwards.
    std::u16string wide(convert_utf8_to_utf16(text.c_str(), nullptr, 0), u'\0');
    convert_utf8_to_utf16(text.c_str(), wide.data(), wide.size() + 1);
    for (char16_t unit : wide) put16(unit);
    put16(0);
    return static_cast<uint16_t>(wide.size() + 1);
  }
  void align() {
    while (bytes_.size() % 4 != 0) bytes_ += '\0';
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::vector<uint32_t> version_parts(const std::string& version) {
  std::vector<uint32_t> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = version.find('.', start);
    parts.push_back(static_cast<uint32_t>(std::stoul(version.substr(start, dot - start))));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

void put_string(Writer& out, const std::string& key, const std::string& value) {
  std::u16string wide(convert_utf8_to_utf16(value.c_str(), nullptr, 0), u'\0');
  // A string's value length counts UTF-16 units, terminator included. Type 1 marks text.
  size_t node = out.open(key, static_cast<uint16_t>(wide.size() + 1), 1);
  out.put_wide(value);
  out.close(node);
}

}  // namespace

std::string make_version_resource(const VersionStrings& strings) {
  std::vector<uint32_t> v = version_parts(strings.version);
  uint32_t most = (v[0] << 16) | v[1];
  uint32_t least = (v[2] << 16) | v[3];

  Writer out;
  // 52 is the fixed part's size: the thirteen 32-bit words that follow.
  size_t root = out.open("VS_VERSION_INFO", 52, 0);
  out.put32(0xFEEF04BD);  // signature
  out.put32(0);           // structure version
  out.put32(most);        // file version
  out.put32(least);
  out.put32(most);  // product version
  out.put32(least);
  out.put32(0x3F);  // flags mask
  out.put32(0);     // flags
  out.put32(0x4);   // VOS__WINDOWS32
  out.put32(0x1);   // VFT_APP
  out.put32(0);     // subtype
  out.put32(0);     // date
  out.put32(0);

  size_t string_info = out.open("StringFileInfo", 0, 1);
  // The table key is language 0000 with code page 04b0, the same pair the Translation value
  // declares.
  size_t table = out.open("000004b0", 0, 1);
  put_string(out, "CompanyName", strings.company);
  put_string(out, "ProductName", strings.product);
  put_string(out, "FileDescription", strings.description);
  put_string(out, "ProductVersion", strings.version);
  put_string(out, "FileVersion", strings.version);
  put_string(out, "OriginalFilename", strings.original_filename);
  put_string(out, "InternalName", strings.internal_name);
  out.close(table);
  out.close(string_info);

  size_t variable_info = out.open("VarFileInfo", 0, 1);
  // The value is 4 bytes: one language and code-page pair.
  size_t translation = out.open("Translation", 4, 0);
  out.put16(0x0000);  // language neutral
  out.put16(0x04B0);  // code page 1200, UTF-16
  out.close(translation);
  out.close(variable_info);
  out.close(root);
  return out.bytes();
}
