#!/usr/bin/env bash
# smoke.sh KIND DRIVER PACKER MODULE RUNS: a short fuzz run for the test suite.
set -euo pipefail
kind=$1 driver=$2 packer=$3 module=$4 runs=$5
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
bash "$(dirname "$0")/seeds.sh" "$kind" "$seeds" "$packer" "$module"
"$driver" "-runs=$runs" "$seeds"
