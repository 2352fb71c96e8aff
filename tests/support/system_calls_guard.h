// Restores the system-call table when a test that replaced entries ends.
#pragma once

#include "platform/os.h"

class SystemCallsGuard {
 public:
  SystemCallsGuard() : saved_(os::system_calls) {}
  ~SystemCallsGuard() { os::system_calls = saved_; }
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;

 private:
  os::SystemCalls saved_;
};
