#!/usr/bin/env bash
# Builds everything, packs the example application into one executable and
# runs it, then shows that nothing is left in the temp directory. Does the same
# for the Windows executable under Wine when the Windows launcher was built.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DONEFILE_BUILD_TESTS=OFF > /dev/null
cmake --build build -j "$(nproc)"

show_empty() {
  if [ -z "$(ls -A "$1")" ]; then
    echo "temp directory $1 is empty again: the unpacked application was removed"
  else
    echo "left in $1:" && ls -A "$1" && exit 1
  fi
}

echo
echo "== Linux =="
./build/bin/onefile-pack build/examples/hello-app --module hello.so -o build/hello
temp=$(mktemp -d)
echo "\$ TMPDIR=$temp ./build/hello \"a b\" '' --exit 3"
set +e
TMPDIR="$temp" ./build/hello "a b" '' --exit 3
code=$?
set -e
echo "launcher exit code: $code"
show_empty "$temp"
rmdir "$temp"

echo
echo "== Linux, a kept folder: unpacked by the first run, used by every later one =="
cache=$(mktemp -d)
./build/bin/onefile-pack build/examples/hello-app --module hello.so --quiet \
  --unpack-dir '{CACHE_DIR}\acme\{VERSION}' -o build/hello-kept
for run in first second; do
  echo "\$ ./build/hello-kept   # $run run"
  start=$(date +%s%N)
  XDG_CACHE_HOME="$cache" ./build/hello-kept > /dev/null
  echo "  $(( ($(date +%s%N) - start) / 1000 )) us; module path: $(XDG_CACHE_HOME="$cache" ./build/hello-kept | sed -n 's/^module path: //p')"
done
echo "the kept folder stays until removed:" && find "$cache" -maxdepth 3 -mindepth 1 | sed "s|$cache|\$XDG_CACHE_HOME|"
echo "\$ rm \$XDG_CACHE_HOME/acme/1.0.50.0/*/data/greeting.txt; ./build/hello-kept   # a temp cleaner was here"
rm "$cache"/acme/1.0.50.0/*/data/greeting.txt
XDG_CACHE_HOME="$cache" ./build/hello-kept 2>&1 | sed -n "s|$cache|\$XDG_CACHE_HOME|; /repaired\|greeting/p"
rm -rf "$cache"

echo
echo "== Linux, a download cut short =="
cp build/hello build/hello-cut
truncate -s -20000 build/hello-cut
echo "\$ truncate -s -20000 hello-cut && ./hello-cut   # 20 kB short: inside its payload"
set +e
./build/hello-cut
echo "launcher exit code: $?"
set -e
rm build/hello-cut

if command -v jq > /dev/null; then
  echo
  echo "== Linux, an ordinary program: jq alone, its libraries carried by the packer =="
  jqdir=$(mktemp -d)
  mkdir -p "$jqdir/bin"
  cp "$(command -v jq)" "$jqdir/bin/"
  echo "\$ onefile-pack jqdir --exec bin/jq -o build/jq1"
  ./build/bin/onefile-pack "$jqdir" --exec bin/jq -o build/jq1 2>&1 | sed -n '/carried/p'
  echo "\$ echo '{\"a\":[1,2]}' | env -i PATH= ./build/jq1 '.a[1]'"
  echo '{"a":[1,2]}' | env -i PATH= ./build/jq1 '.a[1]'
  if [ "$(id -u)" -eq 0 ] && command -v chroot > /dev/null && command -v dpkg > /dev/null; then
    # A root with nothing but the C library's files, as a minimal container has.
    root="$jqdir/root"
    mkdir -p "$root/tmp" "$root/usr"
    for level in lib lib64 bin; do
      if [ -L "/$level" ]; then mkdir -p "$root/$(readlink "/$level")"; ln -s "$(readlink "/$level")" "$root/$level"; fi
    done
    dpkg -L libc6 | grep -v '^/usr/share' | while read -r path; do
      [ -d "$path" ] && continue
      target="$root$(realpath "$(dirname "$path")")"
      mkdir -p "$target" && cp -a "$path" "$target/"
    done
    cp build/jq1 "$root/jq1"
    echo "\$ chroot <a root with only the C library> /jq1 '.a[1]'"
    echo '{"a":[1,2]}' | env -i HOME=/ "$(command -v chroot)" "$root" /jq1 '.a[1]'
  fi
  rm -rf "$jqdir"
fi

if [ -f build/lib/onefile/windows-x86_64/link.cfg ] && command -v wine > /dev/null; then
  echo
  echo "== Windows, under Wine =="
  ./build/bin/onefile-pack build/examples/hello-app-windows --module hello.dll --target windows \
    --company "Acme Corp" --product "Acme Tool" -o "build/acme tool.exe"
  export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all
  [ -f "$WINEPREFIX/system.reg" ] || { echo "(preparing a Wine prefix once)"; wineboot -i > /dev/null 2>&1; }
  echo "\$ wine \"build/acme tool.exe\" \"a b\" '' --exit 3"
  set +e
  wine "build/acme tool.exe" "a b" '' --exit 3 | cat
  code=${PIPESTATUS[0]}
  set -e
  echo "launcher exit code: $code"
  show_empty "$WINEPREFIX/drive_c/users/$(id -un)/Temp"
fi
