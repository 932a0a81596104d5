#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build). Extra CMake
# arguments come from CMAKE_ARGS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" "${gen[@]}" ${CMAKE_ARGS:-} >/dev/null
else
  cmake -S "$top" -B "$build" ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"$(nproc)" "$@"
