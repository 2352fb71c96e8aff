#!/usr/bin/env bash
# as_user.sh WINE_TESTS BUILD_DIR: runs the Wine tests as an ordinary user
# ("nobody") with a Wine prefix of that user's own, as Linux users run
# Windows programs. The build tree may lie where nobody can reach it (a
# private clone), so the packer is installed, and the test programs copied,
# into a folder that can be read. Needs root to change user; without it the
# suite has already run as an ordinary user, and this test is skipped (77).
set -euo pipefail
tests=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the Wine tests already ran as an ordinary user"
  exit 77
fi
shared=$(mktemp -d /tmp/onefile-wine-user-XXXXXX)
trap 'rm -rf "$shared"' EXIT
cmake --install "$build" --prefix "$shared/prefix" > /dev/null
mkdir "$shared/files"
cp -r "$build/windows-test-programs" "$shared/files/programs"
cp "$here/check_pe_metadata.py" "$here/make_png.py" "$shared/files/"
cp "$tests" "$shared/wine_tests"
mkdir "$shared/home"
chmod -R a+rX "$shared"
chown 65534:65534 "$shared/home"
chmod 0700 "$shared/home"
cd "$shared"  # the current folder too: Wine warns when it cannot enter it
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$shared/home" TMPDIR=/tmp ONEFILE_WINE_PREFIX="$shared/home/prefix" \
  ONEFILE_TEST_PACK="$shared/prefix/bin/onefile-pack" ONEFILE_TEST_FILES="$shared/files" \
  ASAN_OPTIONS=detect_leaks=0 "$shared/wine_tests" || status=$?
# The user's wineserver writes the prefix's registry when it ends, a few
# seconds after the last program: waited for before the folder is removed.
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$shared/home" WINEPREFIX="$shared/home/prefix" wineserver -w || true
exit "$status"
