/*
 * Plain helpers over NUL-terminated UTF-16 text: length, exact and ASCII-folding comparison, heap
 * copies, single-byte widening and a base-10 integer parser. Each function walks units up to a
 * terminator. parse_decimal alone returns a struct, which reports where parsing stopped and
 * whether the value left the 32-bit range.
 */
#include "base/wide_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

size_t wide_length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int compare_wide(const char16_t* left, const char16_t* right) {
  size_t i = 0;
  while (left[i] != 0 && left[i] == right[i]) ++i;
  // The loop stops at left's terminator or at the first differing unit, so a shorter right ends on
  // its 0 and yields a positive difference.
  return static_cast<int>(left[i]) - static_cast<int>(right[i]);
}

namespace {

char16_t fold_ascii_letter(char16_t unit) {
  // Adding 32 moves 'A' to 'a'; only A to Z are folded.
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit;
}

bool is_wide_space(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

}  // namespace

bool equal_wide_ignoring_ascii_case(const char16_t* left, const char16_t* right) {
  size_t i = 0;
  while (left[i] != 0 && fold_ascii_letter(left[i]) == fold_ascii_letter(right[i])) ++i;
  return fold_ascii_letter(left[i]) == fold_ascii_letter(right[i]);
}

char16_t* duplicate_wide(const char16_t* text) {
  // The +1 counts the terminator, so memcpy copies it too.
  size_t bytes = (wide_length(text) + 1) * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(malloc(bytes));
  if (copy != nullptr) memcpy(copy, text, bytes);
  return copy;
}

bool widen_narrow_char(char byte, char16_t* unit) {
  auto value = static_cast<unsigned char>(byte);
  if (value >= 0x80) return false;
  *unit = value;
  return true;
}

bool is_decimal_digit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

ParsedDecimal parse_decimal(const char16_t* text) {
  ParsedDecimal parsed{0, text, false};
  const char16_t* cursor = text;
  while (is_wide_space(*cursor)) ++cursor;
  bool negative = false;
  if (*cursor == u'+' || *cursor == u'-') negative = (*cursor++ == u'-');
  if (!is_decimal_digit(*cursor)) return parsed;
  long long magnitude = 0;
  for (; is_decimal_digit(*cursor); ++cursor) {
    // Once magnitude passes INT32_MAX, digits are still consumed but no longer added, so long long
    // never overflows: "99999999999" stops growing at 9999999999 and is then clamped.
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*cursor - u'0');
  }
  long long value = negative ? -magnitude : magnitude;
  parsed.out_of_range = value > INT32_MAX || value < INT32_MIN;
  // "-2147483648" gives value INT32_MIN exactly, so it is not out of range.
  parsed.value = parsed.out_of_range ? (negative ? INT32_MIN : INT32_MAX) : value;
  parsed.end = cursor;
  return parsed;
}
