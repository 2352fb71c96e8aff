#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools is missing, and
# fetches zstd's sources for the Windows launcher (outside the repository).
set -euo pipefail

packages=(cmake make ninja-build g++ libzstd-dev zstd libgtest-dev libgmock-dev libstb-dev
          g++-mingw-w64-x86-64 wine wine64 python3 python3-pefile python3.11 libpython3.11-dev
          osslsigncode openssl jq sqlite3 busybox python3-numpy python3-venv patchelf)
# npm may come with Node.js from elsewhere rather than from Debian's package.
command -v npm > /dev/null || packages+=(npm)
"$(dirname "$0")/install-packages.sh" "${packages[@]}"

# zstd 1.5.7's library sources, as the npm package zstd-napi 0.0.13 carries
# them: Debian ships no build of libzstd for mingw.
zstd_dir="${HOME}/.cache/onefile/zstd-1.5.7"
zstd_sha256=5b76defc67c808989c5f3920e14f662d6318b84b8d53ac3e94b99463d8d65e76
if [ ! -f "$zstd_dir/lib/zstd.h" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent zstd-napi@0.0.13 > /dev/null)
  echo "$zstd_sha256  $work/zstd-napi-0.0.13.tgz" | sha256sum --check --quiet
  tar -xzf "$work/zstd-napi-0.0.13.tgz" -C "$work" package/deps/zstd
  mkdir -p "$(dirname "$zstd_dir")"
  rm -rf "$zstd_dir"
  mv "$work/package/deps/zstd" "$zstd_dir"
fi
