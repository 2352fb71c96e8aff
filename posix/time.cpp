/*
 * Wall-clock and monotonic readings in nanoseconds, and a sleep in milliseconds that resumes after
 * signals.
 */
#include <time.h>

#include <cerrno>

#include "posix/system_call_table.h"

namespace posix {

int64_t get_system_time_ns() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t read_fine_clock() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleep_ms(uint32_t milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep leaves the unslept time in left, so after an interruption only the rest is slept.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace posix
