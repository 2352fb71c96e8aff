#!/usr/bin/env bash
# as_user.sh WINE_TESTS: runs the Wine tests as an ordinary user ("nobody")
# with a Wine prefix of that user's own, as Linux users run Windows programs.
# Needs root to change user; without it the suite has already run as an
# ordinary user, and this test is skipped (exit code 77).
set -euo pipefail
tests=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the Wine tests already ran as an ordinary user"
  exit 77
fi
home=$(mktemp -d /tmp/onefile-wine-user-XXXXXX)
trap 'rm -rf "$home"' EXIT
chown 65534:65534 "$home"
chmod 0700 "$home"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$home" TMPDIR=/tmp ONEFILE_WINE_PREFIX="$home/prefix" ASAN_OPTIONS=detect_leaks=0 \
  "$tests"
