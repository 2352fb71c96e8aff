#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONEFILE_SANITIZE=ON -DONEFILE_WERROR=ON \
  -DONEFILE_REQUIRE_ALL_SUITES=ON > /dev/null
cmake --build build-test -j "$(nproc)"
# A test that hangs fails after ten minutes instead of holding the run.
ctest --test-dir build-test -j "$(nproc)" --output-on-failure --timeout 600
