#!/usr/bin/env bash
# Packs the Windows download: LumoMTX.exe from the Windows build, stripped
# of its debug information (the build folder keeps it), the README as text
# with CR LF line ends, and the example LumoInfo.cfg, into
# dist/LumoMTX-<version>-win.zip. The build itself is not made here.
#   BUILD_WIN_DIR  folder holding LumoMTX.exe (default: build-win)
#   DIST_DIR       where the zip goes (default: dist)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WIN_DIR:-$top/build-win}
dist=${DIST_DIR:-$top/dist}
exe="$build/LumoMTX.exe"

if [ ! -f "$exe" ]; then
  echo "No Windows program at $exe: build it first (or set BUILD_WIN_DIR)." >&2
  exit 1
fi
command -v zip >/dev/null || { echo "zip is missing: run scripts/setup.sh" >&2; exit 1; }
strip_tool=x86_64-w64-mingw32-strip
command -v "$strip_tool" >/dev/null || { echo "$strip_tool is missing: run scripts/setup.sh" >&2; exit 1; }

# The third text of the profile, on the line after its opening brace.
version=$(grep -A1 'SystemProfile SYSTEM = {' "$top/src/text/system_profile.h" | tail -n 1 | cut -d'"' -f6)
[ -n "$version" ] || { echo "Cannot read the version from src/text/system_profile.h" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/lumo-win-XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Text for Notepad: every line ends in CR LF, whatever the checkout used.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

"$strip_tool" -o "$stage/LumoMTX.exe" "$exe"
crlf "$top/README.md" "$stage/README.txt"
crlf "$top/doc/LumoInfo.cfg" "$stage/LumoInfo.cfg"

mkdir -p "$dist"
zip_path="$dist/LumoMTX-$version-win.zip"
rm -f "$zip_path"
# -X: no Unix extra fields; -j: the files at the top of the zip.
(cd "$stage" && zip -q -X -j "$zip_path" LumoMTX.exe README.txt LumoInfo.cfg)
echo "$zip_path"
