#!/usr/bin/env bash
# Runs the parent and the child role of a packed executable under valgrind's
# memcheck and fails on any invalid access. Needs a build without sanitizers
# (valgrind cannot run those): builds one in build-valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONEFILE_BUILD_TESTS=OFF > /dev/null
cmake --build build-valgrind -j "$(nproc)" --target onefile-pack bench_noop hello > /dev/null

work=$(mktemp -d)
trap 'rm -f "$work/hold"; sleep 0.2; rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/app"
cp build-valgrind/bench/noop.so "$work/app/noop.so"
build-valgrind/bin/onefile-pack build-valgrind/examples/hello-app --module hello.so -o "$work/hello" --quiet
build-valgrind/bin/onefile-pack "$work/app" --module noop.so -o "$work/noop" --quiet
memcheck=(valgrind --error-exitcode=99 --trace-children=no -q)

echo "parent under memcheck (its child runs natively)"
set +e
TMPDIR="$work/tmp" "${memcheck[@]}" "$work/hello" --exit 4 > /dev/null 2> "$work/parent.err"
code=$?
set -e
grep -v "syscall: 434\|write your own handler\|README_MISSING\|consider this a bug\|bug_reports" "$work/parent.err" || true
[ "$code" -eq 4 ] || { echo "parent: exit code $code, wanted 4"; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] || { echo "parent left its directory"; exit 1; }

echo "child role under memcheck (against a parent that holds its directory)"
TMPDIR="$work/tmp" "$work/noop" hold "$work/hold" &
while [ ! -f "$work/hold" ]; do sleep 0.05; done
set +e
env $(cat "$work/hold") TMPDIR="$work/tmp" "${memcheck[@]}" "$work/noop" > /dev/null 2> "$work/child.err"
code=$?
set -e
grep -v "syscall: 434\|write your own handler\|README_MISSING\|consider this a bug\|bug_reports" "$work/child.err" || true
rm "$work/hold"
wait
[ "$code" -eq 0 ] || { echo "child: exit code $code, wanted 0"; exit 1; }
[ "$(ls "$work/tmp" | wc -l)" -eq 0 ] || { echo "directories left: $(ls "$work/tmp")"; exit 1; }
echo "no invalid access in the parent or the child"
