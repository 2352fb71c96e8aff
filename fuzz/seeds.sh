#!/usr/bin/env bash
# seeds.sh KIND FOLDER [PACKER MODULE]: writes seed inputs for a fuzz target.
# payload: real packer output (the block after its magic) for a small tree;
# template: the extraction template and its neighbours, with hand-over values.
set -euo pipefail
kind=$1 folder=$2
mkdir -p "$folder"
if [ "$kind" = payload ]; then
  packer=$3 module=$4
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/app/sub/deeper"
  cp "$module" "$work/app/module.so"
  printf 'some data\n' > "$work/app/sub/a.txt"
  head -c 70000 /dev/zero | tr '\0' 'x' > "$work/app/sub/deeper/b.bin"
  : > "$work/app/empty"
  "$packer" "$work/app" --module module.so -o "$work/app.out" --quiet --write-payload "$work/block"
  tail -c +4 "$work/block" > "$folder/packed"
  # The same archive decompressed, behind an odd first byte: taken as the archive.
  { printf '\x01'; head -c -8 "$folder/packed" | zstd -q -d -c; } > "$folder/archive"
else
  printf '\x10\x00{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}\x0042\x00123456\x00abcdefghijk\x00C:\\x\\App.exe' > "$folder/extraction"
  printf '\x01\x00{PROGRAM_BASE}|{PROGRAM_DIR}|{HOME}|{CACHE_DIR}\x00\x00\x00\x00app.EXE' > "$folder/program"
  printf '\x0f\xff{TIME}{VERSION}{COMPANY}{PRODUCT}{ab{PID}abc{TEMP\x00007\x00999999\x00AAAAAAAAAAA\x00-' > "$folder/keys"
fi
