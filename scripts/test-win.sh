#!/usr/bin/env bash
# Cross-builds the Windows program and its tests, then runs under wine,
# headless, in a private wine prefix: the Windows test programs, and every
# scenario test of the host's test programs against LumoMTX.exe (those
# listed in tests/posix_only.txt check the POSIX build only), and the
# cross-check of both builds on one sample collection. Expects the host
# build in BUILD_DIR (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
build_win=${BUILD_WIN_DIR:-$top/build-win}
own_prefix=""
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$(mktemp -d "${TMPDIR:-/tmp}/lumo-wine.XXXXXX")
  export WINEPREFIX=$own_prefix
fi
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "${p%%:*}" 2>/dev/null || true; done
  # Only the wine server of this prefix is stopped.
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  [ -n "$own_prefix" ] && rm -rf "$own_prefix"
}
trap cleanup EXIT
trap 'exit 1' TERM INT
export WINEDEBUG=-all
# The prefix is made, and its server and services started, once and before
# any test: started by a test's run, they would keep that run's output pipes
# open after it ended, and the test would wait for ever. The server stays
# until the cleanup stops it.
wineserver -p </dev/null >/dev/null 2>&1
"$top/scripts/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1 || true
# Lists that cannot be written where a run starts fall back to drive C.
# The tests expect that fallback to fail, as on a host without a drive C;
# in the prefix C: is writable, so directories of those names block it.
for name in MTXHave MTXMiss MTXDupesG MTXDupesL MTXScan MTXLog MTXMsgs Lumo_ZIP Lumo_RAR Lumo_7Z; do
  mkdir -p "$WINEPREFIX/drive_c/$name.txt"
done

BUILD_DIR=$build_win "$top/scripts/build-win.sh"

echo "== Windows test programs under wine"
(cd "$build_win" && ctest --output-on-failure -j"$(nproc)")

echo "== Scenario tests against LumoMTX.exe under wine"
# The tests named in posix_only.txt (its source files are not built for
# Windows at all). A name that no test has any more would leave a test
# running here that was meant to be left out, so each must still exist.
posix_only=$(grep -v '^#' "$top/tests/posix_only.txt" | awk 'NF && $1 !~ /\.cpp$/ {print $1}')
known=$(for t in "$build"/tests/test_*; do
  if [ -x "$t" ] && [ -f "$t" ]; then "$t" --gtest_list_tests; fi
done | awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}')
for name in $posix_only; do
  grep -qxF "$name" <<<"$known" || { echo "tests/posix_only.txt names $name, which no test program has" >&2; exit 1; }
done
filter=$(paste -sd: - <<<"$posix_only")
export LUMO_TEST_PROGRAM="$build_win/LumoMTX.exe"
export LUMO_TEST_RUNNER="$top/scripts/wine-run.sh"
logs=$(mktemp -d)
# No more test programs at once than the machine has processors: wine gives
# a process that is slow to end a second before it kills it.
jobs_at_once=$(nproc)
for t in "$build"/tests/test_*; do
  [ -x "$t" ] && [ -f "$t" ] || continue
  n=$(basename "$t")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do sleep 0.2; done
  # Bounded, so that a run that never ends cannot hold up the whole job.
  timeout 900 "$t" --gtest_filter="-$filter" --gtest_brief=1 >"$logs/$n.log" 2>&1 &
  pids+=("$!:$n")
done
failed=0
for p in "${pids[@]}"; do
  if ! wait "${p%%:*}"; then failed=1; echo "FAILED: ${p#*:}"; cat "$logs/${p#*:}.log"; fi
done
passed=$(cat "$logs"/*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' | awk '{s+=$1} END {print s+0}')
failed_count=$(cat "$logs"/*.log | grep -c '^\[  FAILED  \] [A-Za-z].*([0-9]* ms)$' || true)
# How often scripts/wine-run.sh made a botched start again, from its notes.
starts_made_again() {
  { cat "$@" 2>/dev/null || true; } | sed -n 's/^wine-run: .*started it again \([0-9]*\) time.*/\1/p' | awk '{s += $1} END {print s + 0}'
}
again_here=$(starts_made_again "$logs"/*.log)
again_win=$(starts_made_again "$build_win/Testing/Temporary/LastTest.log")
rm -rf "$logs"
echo "wine: ${passed:-0} passed, ${failed_count:-0} failed"
echo "wine starts made again: $again_here in these runs, $again_win in the Windows test programs"

echo "== The same collection through both builds"
python3 "$top/tests/crosscheck/crosscheck.py" "$build/LumoMTX" "$build_win/LumoMTX.exe" "$top/scripts/wine-run.sh" || failed=1
exit $failed
