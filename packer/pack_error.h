#pragma once

#include <stdexcept>
#include <string>

// A failure the packer reports as one line and ends on.
class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};
