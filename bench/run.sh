#!/usr/bin/env bash
# Builds the release launcher and runs the benchmark; the table lands in
# build-bench/bench-results.txt as well.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-packages.sh makeself time libpython3.11-stdlib libpython3.11

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONEFILE_BUILD_TESTS=OFF > /dev/null
cmake --build build-bench -j "$(nproc)"
/usr/bin/python3 bench/bench.py build-bench --out build-bench/bench-results.txt "$@"
