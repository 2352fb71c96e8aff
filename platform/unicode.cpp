/*
 * Converts between UTF-16 and UTF-8 through two sinks that count every unit but store one only
 * while room for a terminator remains, so one call measures and, given a buffer, fills it. A UTF-8
 * byte that decode_sequence cannot place becomes U+DC00 plus that byte, and the reverse direction
 * turns such units back into the byte. Surrogate pairs join into one code point going to UTF-8 and
 * split again coming back.
 */
#include "platform/unicode.h"

#include <cstdint>

namespace {

// put stores only while length + 1 < capacity, keeping one slot for the terminator, yet length
// grows on every call, so it ends as the size of the whole conversion.
struct ByteSink {
  char* output;
  size_t capacity;
  size_t length;

  void put(uint32_t byte) {
    if (length + 1 < capacity) output[length] = static_cast<char>(byte);
    ++length;
  }
};

struct UnitSink {
  char16_t* output;
  size_t capacity;
  size_t length;

  void put(uint32_t unit) {
    if (length + 1 < capacity) output[length] = static_cast<char16_t>(unit);
    ++length;
  }
};

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// U+00E9 takes the two-byte branch: 0xC0 | (0xE9 >> 6) gives 0xC3, 0x80 | 0x29 gives 0xA9. Lone
// surrogates take the three-byte branch.
void put_code_point(ByteSink& sink, uint32_t point) {
  if (point < 0x80) {
    sink.put(point);
  } else if (point < 0x800) {
    sink.put(0xC0 | (point >> 6));
    sink.put(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    sink.put(0xE0 | (point >> 12));
    sink.put(0x80 | ((point >> 6) & 0x3F));
    sink.put(0x80 | (point & 0x3F));
  } else {
    sink.put(0xF0 | (point >> 18));
    sink.put(0x80 | ((point >> 12) & 0x3F));
    sink.put(0x80 | ((point >> 6) & 0x3F));
    sink.put(0x80 | (point & 0x3F));
  }
}

// Decodes one well-formed UTF-8 sequence at text; returns its length, or 0
// when the bytes there are not one.
size_t decode_sequence(const unsigned char* text, uint32_t* point) {
  unsigned char lead = text[0];
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if (lead < 0x80) {
    *point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 fall through to return 0, since they could only start a two-byte form of
    // a value below 0x80.
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // The terminator is not a continuation byte, so a sequence cut by the string's end stops here
    // without reading past it.
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  // Surrogates never come from well-formed UTF-8; treating their encodings as
  // invalid bytes keeps the escape scheme one-to-one.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *point = value;
  return length;
}

}  // namespace

size_t convert_utf16_to_utf8(const char16_t* text, char* output, size_t capacity) {
  ByteSink sink{output, capacity, 0};
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t unit = text[i];
    // text[i] is not zero, so text[i + 1] is at most the terminator, which is never a low
    // surrogate.
    if (is_high_surrogate(unit) && is_low_surrogate(text[i + 1])) {
      uint32_t low = text[++i];
      put_code_point(sink, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      sink.put(unit - 0xDC00);  // an escaped byte goes back as that byte
    } else {
      put_code_point(sink, unit);
    }
  }
  // The terminator goes after the text, or at capacity - 1 when the text was cut.
  if (capacity > 0) output[sink.length < capacity ? sink.length : capacity - 1] = 0;
  return sink.length;
}

size_t convert_utf8_to_utf16(const char* text, char16_t* output, size_t capacity) {
  UnitSink sink{output, capacity, 0};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; bytes[i] != 0;) {
    uint32_t point = 0;
    size_t length = decode_sequence(bytes + i, &point);
    if (length == 0) {
      // Byte 0xFF becomes 0xDCFF; only this one byte is used up, and decoding resumes at the next.
      sink.put(0xDC00 + bytes[i]);
      ++i;
      continue;
    }
    i += length;
    if (point >= 0x10000) {
      // U+1F600 minus 0x10000 is 0xF600, whose top ten bits give 0xD83D and low ten bits 0xDE00.
      sink.put(0xD800 + ((point - 0x10000) >> 10));
      sink.put(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      sink.put(point);
    }
  }
  if (capacity > 0) output[sink.length < capacity ? sink.length : capacity - 1] = 0;
  return sink.length;
}
