// Progress of a long pack on standard error, when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

class PackProgress {
 public:
  explicit PackProgress(bool quiet);
  void update(uint64_t done, uint64_t total);
  void finish();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};
