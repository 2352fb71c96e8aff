// Small operations on NUL-terminated UTF-16 text (the core's wide strings).
#pragma once

#include <cstddef>

size_t wide_length(const char16_t* text);

// Unit by unit, exact and case-sensitive: <0, 0 or >0.
int compare_wide(const char16_t* left, const char16_t* right);

// Whole-string equality that folds ASCII letters only.
bool equal_wide_ignoring_ascii_case(const char16_t* left, const char16_t* right);

// Heap copy that lives for the rest of the run; null when memory is short.
char16_t* duplicate_wide(const char16_t* text);

// Widens one byte of narrow text to exactly one unit, as the C runtime's
// default locale does: ASCII only. False for any other byte.
bool widen_narrow_char(char byte, char16_t* unit);

bool is_decimal_digit(char16_t unit);

struct ParsedDecimal {
  long long value;
  const char16_t* end;  // first unit not taken; the start when no digits were found
  bool out_of_range;    // outside the signed 32-bit range
};

// Parses like the C runtime's wcstol in base 10 with a 32-bit long: leading
// white space, one optional sign, then digits.
ParsedDecimal parse_decimal(const char16_t* text);
