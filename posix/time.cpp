#include <time.h>

#include <cerrno>

#include "posix/system_call_table.h"

namespace posix {

void GetSystemTimeAsFileTime(FILETIME* time) {
  // 100-nanosecond intervals since 1601-01-01 UTC.
  constexpr int64_t seconds_from_1601_to_1970 = 11644473600LL;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto count = static_cast<uint64_t>((now.tv_sec + seconds_from_1601_to_1970) * 10000000LL +
                                     now.tv_nsec / 100);
  time->dwLowDateTime = static_cast<DWORD>(count);
  time->dwHighDateTime = static_cast<DWORD>(count >> 32);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  counter->QuadPart = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return 1;
}

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace posix
