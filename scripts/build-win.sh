#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into BUILD_DIR (default:
# build-win), giving build-win/LumoMTX.exe and the test programs as .exe.
# Extra CMake arguments come from CMAKE_ARGS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-win}
"$top/scripts/setup.sh"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" ${CMAKE_ARGS:-} >/dev/null
else
  cmake -S "$top" -B "$build" ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"$(nproc)" "$@"
