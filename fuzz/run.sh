#!/usr/bin/env bash
# run.sh [SECONDS]: builds the fuzz targets with clang's libFuzzer (and ASan,
# UBSan) and runs each for SECONDS (default 60) from seeds made by the real
# packer. Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh
scripts/install-packages.sh clang libclang-rt-dev

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DONEFILE_SANITIZE=ON -DONEFILE_LIBFUZZER=ON -DONEFILE_BUILD_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target payload_fuzzer template_fuzzer onefile-pack bench_noop

mkdir -p build-fuzz/findings
for kind in payload template; do
  corpus=build-fuzz/corpus/$kind
  bash fuzz/seeds.sh "$kind" "$corpus" build-fuzz/bin/onefile-pack build-fuzz/bench/noop.so
  echo "== $kind: $seconds s"
  ASAN_OPTIONS=detect_leaks=0 "build-fuzz/bin/${kind}_fuzzer" -max_total_time="$seconds" \
    -artifact_prefix=build-fuzz/findings/"$kind"- -print_final_stats=1 "$corpus" 2>&1 |
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY|artifact" || true
done
