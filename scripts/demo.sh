#!/usr/bin/env bash
# Builds everything, packs the example application into one executable and
# runs it, then shows that nothing is left in the temp directory.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DONEFILE_BUILD_TESTS=OFF > /dev/null
cmake --build build -j "$(nproc)"

./build/bin/onefile-pack build/examples/hello-app --module hello.so -o build/hello
ls -l build/hello

temp=$(mktemp -d)
echo
echo "\$ TMPDIR=$temp ./build/hello \"a b\" '' --exit 3"
set +e
TMPDIR="$temp" ./build/hello "a b" '' --exit 3
code=$?
set -e
echo "exit code: $code"
if [ -z "$(ls -A "$temp")" ]; then
  echo "temp directory $temp is empty again: the unpacked application was removed"
else
  echo "left in $temp:" && ls -A "$temp" && exit 1
fi
rmdir "$temp"
