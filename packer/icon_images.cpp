/*
 * Turns an optional source picture into PNG-encoded square icons, one for each entry of
 * icon_sizes. A source is read whole and recognised by its first bytes as a PNG or an .ico. It is
 * decoded to 8-bit RGBA through stb_image; for an .ico, the largest embedded PNG is used. The
 * picture is centred on a transparent square once, then resized through stb_image_resize for every
 * size. With no source, a tile is drawn afresh at each size instead. Each result is encoded into
 * an in-memory string through stb_image_write, and every failure surfaces as a PackError.
 */
#include "packer/icon_images.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "packer/pack_error.h"

namespace {

// Compared against the first 8 bytes of a whole file and of each .ico entry. A shorter input
// compares unequal.
constexpr char png_signature[] = "\x89PNG\r\n\x1a\n";

// Pixels row after row, four bytes each, so rgba holds width * height * 4 bytes.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read the icon '" + path.string() + "'");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// stb is always asked for 4 channels, so the result is RGBA whatever channel count the file has.
// The unique_ptr frees stb's buffer even when the copy below throws.
Image decode_png(const std::string& bytes, const std::string& what) {
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()), &width, &height, &channels, 4),
      stbi_image_free);
  if (!pixels) throw PackError(what + " is no image the packer can read: " + stbi_failure_reason());
  Image image{width, height, {}};
  image.rgba.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * 4);
  return image;
}

// Reads size bytes from at, least significant first: the loop starts at the last byte, so earlier
// bytes end up lower. For example, bytes 01 02 give 0x0201. Callers check the bounds first.
uint32_t little_endian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The largest PNG image of an .ico file.
Image decode_ico(const std::string& bytes, const std::string& what) {
  // The 6-byte header holds a 16-bit 0, a 16-bit 1 and the image count. The size check comes first
  // so that these reads stay inside the string.
  if (bytes.size() < 6 || little_endian(bytes, 0, 2) != 0 || little_endian(bytes, 2, 2) != 1) {
    throw PackError(what + " is no .ico file");
  }
  size_t count = little_endian(bytes, 4, 2);
  Image best;
  for (size_t i = 0; i < count; ++i) {
    // Directory entries of 16 bytes follow the header, so entry 2 starts at 38. Its data size is
    // at +8 and its offset at +12.
    size_t entry = 6 + 16 * i;
    if (entry + 16 > bytes.size()) throw PackError(what + " is cut short");
    size_t size = little_endian(bytes, entry + 8, 4);
    size_t offset = little_endian(bytes, entry + 12, 4);
    // Requiring at least 8 bytes gives the signature comparison below a full signature to look at.
    if (offset + size > bytes.size() || size < 8) throw PackError(what + " is cut short");
    std::string data = bytes.substr(offset, size);
    // Entries that are not PNG are passed over without an error.
    if (data.compare(0, 8, png_signature) != 0) continue;
    Image image = decode_png(data, what);
    // Compared by pixel area, and a tie keeps the earlier entry. best starts at 0x0, so any
    // decoded PNG beats it.
    if (image.width * image.height > best.width * best.height) best = std::move(image);
  }
  if (best.width == 0) throw PackError(what + " holds no PNG image");
  return best;
}

// Our default picture: a rounded tile in two blues with a light box on it.
Image draw_default_icon(int size) {
  // The corner radius is 22% of the side, for example 3.52 pixels at 16.
  Image image{size, size, std::vector<unsigned char>(static_cast<size_t>(size) * size * 4)};
  double radius = size * 0.22;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double px = x + 0.5, py = y + 0.5;
      // Coverage of the rounded square, smoothed over one pixel.
      double dx = std::max({radius - px, px - (size - radius), 0.0});
      double dy = std::max({radius - py, py - (size - radius), 0.0});
      double outside = std::sqrt(dx * dx + dy * dy) - radius;
      double alpha = std::clamp(0.5 - outside, 0.0, 1.0);
      // t runs from near 0 at the top to near 1 at the bottom, lightening the blue downward.
      double t = py / size;
      double r = 0.12 + 0.10 * t, g = 0.35 + 0.15 * t, b = 0.75 + 0.15 * t;
      // The box: a light square with a darker lid band.
      double inner = size * 0.28;
      bool in_box = px > inner && px < size - inner && py > inner && py < size - inner;
      if (in_box) {
        bool lid = py < inner + (size - 2 * inner) * 0.3;
        r = lid ? 0.80 : 0.95, g = lid ? 0.86 : 0.96, b = lid ? 0.93 : 0.98;
      }
      unsigned char* pixel = &image.rgba[(static_cast<size_t>(y) * size + x) * 4];
      pixel[0] = static_cast<unsigned char>(std::lround(r * 255));
      pixel[1] = static_cast<unsigned char>(std::lround(g * 255));
      pixel[2] = static_cast<unsigned char>(std::lround(b * 255));
      // The channel values lie between 0 and 1, so the rounded results fit a byte.
      pixel[3] = static_cast<unsigned char>(std::lround(alpha * 255));
    }
  }
  return image;
}

// A picture that is not square goes in the middle of a transparent square,
// as it is, never stretched.
Image make_square(const Image& source) {
  // Offsets round down. A 100x60 picture becomes a 100x100 square with 20 empty rows above it.
  if (source.width == source.height) return source;
  int side = std::max(source.width, source.height);
  Image square{side, side, std::vector<unsigned char>(static_cast<size_t>(side) * side * 4, 0)};
  int left = (side - source.width) / 2, top = (side - source.height) / 2;
  for (int y = 0; y < source.height; ++y) {
    std::copy_n(&source.rgba[static_cast<size_t>(y) * source.width * 4], source.width * 4,
                &square.rgba[(static_cast<size_t>(y + top) * side + left) * 4]);
  }
  return square;
}

Image scale(const Image& source, int size) {
  // The resize treats the colour as sRGB, takes channel 3 as alpha and uses packed rows (stride
  // 0).
  if (source.width == size && source.height == size) return source;
  Image scaled{size, size, std::vector<unsigned char>(static_cast<size_t>(size) * size * 4)};
  if (!stbir_resize_uint8_srgb(source.rgba.data(), source.width, source.height, 0,
                               scaled.rgba.data(), size, size, 0, 4, 3, 0)) {
    throw PackError("cannot scale the icon");
  }
  return scaled;
}

std::string encode_png(const Image& image) {
  std::string out;
  // stb may hand over the encoded data in several pieces. Each piece is appended to the string
  // passed as context.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  };
  if (!stbi_write_png_to_func(append, &out, image.width, image.height, 4, image.rgba.data(),
                              image.width * 4)) {
    throw PackError("cannot encode the icon");
  }
  return out;
}

}  // namespace

// The source is decoded and squared once, then scaled separately for every size.
std::array<std::string, icon_sizes.size()> make_icon_pngs(const std::filesystem::path& source) {
  std::array<std::string, icon_sizes.size()> pngs;
  Image original;
  if (!source.empty()) {
    std::string bytes = read_file(source);
    std::string what = "the icon '" + source.string() + "'";
    // These four bytes are the 16-bit little-endian 0 and 1 that decode_ico checks.
    if (bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0) {
      original = decode_ico(bytes, what);
    } else if (bytes.compare(0, 8, png_signature) == 0) {
      original = decode_png(bytes, what);
    } else {
      throw PackError(what + " is neither a PNG image nor an .ico file");
    }
    original = make_square(original);
  }
  for (size_t i = 0; i < icon_sizes.size(); ++i) {
    int size = icon_sizes[i];
    // Without a source, each size is drawn at its own resolution rather than scaled from a larger
    // one.
    pngs[i] = encode_png(source.empty() ? draw_default_icon(size) : scale(original, size));
  }
  return pngs;
}
