#!/usr/bin/env bash
# Builds the release launcher and runs the benchmark; the table lands in
# build-bench/bench-results.txt as well.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
missing=()
for package in makeself time libpython3.11-stdlib libpython3.11; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONEFILE_BUILD_TESTS=OFF > /dev/null
cmake --build build-bench -j "$(nproc)"
/usr/bin/python3 bench/bench.py build-bench --out build-bench/bench-results.txt "$@"
