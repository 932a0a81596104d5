#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test LumoMTX.
# As root it uses apt-get; otherwise it prints the one command to run.
set -euo pipefail

packages=(g++ clang libclang-rt-dev cmake ninja-build make zlib1g-dev libgtest-dev python3
  zip unzip 7zip libarchive-tools gzip unar libdeflate-dev lzma-dev mandoc man-db strace
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
  binutils-mingw-w64-x86-64 dpkg-dev lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run this once, then try again:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
