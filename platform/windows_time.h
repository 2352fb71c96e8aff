// Windows' form of a time, 100-nanosecond intervals since 1601-01-01 UTC,
// from and to nanoseconds since 1970: the form {TIME} is written in, and
// what the Windows side converts file times and the clock with.
#pragma once

#include <cstdint>

namespace os {

// The intervals between 1601 and 1970.
inline constexpr int64_t windows_ticks_before_1970 = 116444736000000000;

// Rounded down, so that a time before 1970 keeps its order.
constexpr int64_t windows_ticks_from_unix_ns(int64_t unix_ns) {
  return unix_ns / 100 - (unix_ns % 100 < 0 ? 1 : 0) + windows_ticks_before_1970;
}

constexpr int64_t unix_ns_from_windows_ticks(int64_t ticks) {
  return (ticks - windows_ticks_before_1970) * 100;
}

}  // namespace os
