/*
 * Builds the random part of the directory name. A 32-bit seed drives a xorshift generator, and the
 * low byte of each of eight steps is written in base64url. is_base64url_char checks a unit against
 * the same alphabet.
 */
#include "paths/random_part.h"

#include "platform/os.h"

namespace {

constexpr char base64url_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

bool is_base64url_char(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
         (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_';
}

void make_random_part_from_seed(uint32_t seed, char16_t (&output)[random_part_length + 1]) {
  // Zero is replaced because xorshift maps 0 to 0 on every step.
  uint32_t x = seed == 0 ? 1 : seed;
  uint8_t bytes[8];
  for (uint8_t& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x);
  }
  // 64 bits, most significant first, in eleven 6-bit groups; the last group
  // holds the low four bits of the last byte and two zero bits.
  uint64_t bits = 0;
  for (uint8_t byte : bytes) bits = (bits << 8) | byte;
  for (int i = 0; i < random_part_length; ++i) {
    int shift = 64 - 6 * (i + 1);
    // For i = 10 the shift is -2: the last four bits move up two places, and the two low bits are
    // zero.
    uint64_t group = shift >= 0 ? (bits >> shift) & 0x3F : (bits << -shift) & 0x3F;
    output[i] = static_cast<char16_t>(base64url_alphabet[group]);
  }
  output[random_part_length] = 0;
}

void make_random_part(char16_t (&output)[random_part_length + 1]) {
  int64_t counter = os::read_fine_clock();
  auto c = static_cast<uint64_t>(counter);
  auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&counter));
  // Each 64-bit input, the clock and the address of a local, is folded in by XOR of its two
  // halves.
  uint32_t x = os::current_process_id() ^ static_cast<uint32_t>(c >> 32) ^
               static_cast<uint32_t>(c) ^ static_cast<uint32_t>(a >> 32) ^ static_cast<uint32_t>(a);
  make_random_part_from_seed(x, output);
}
