#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz (clang, coverage and the address and
# undefined-behaviour checkers) and runs them side by side, no more at once
# than there are processors (each target is one process).
#
#   fuzz/run.sh [SECONDS] [TARGET ...]
#
# SECONDS defaults to 60; the targets default to all of them (options,
# class_file, collection, loose_file, zip_reader, zip_handler, gz_handler,
# multipart, rar_reader, rar_handler, sevenzip_reader, sevenzip_handler). Each target starts from its seeds in
# fuzz/corpus/<target>/ and grows a working corpus in build-fuzz/corpus/, so
# the seeds kept in the tree stay small. A failing input is saved as
# fuzz/crashes/<target>-crash-<hash> (or -leak-, -timeout-, -oom-); replay it
# with build-fuzz/fuzz/fuzz_<target> <file>. Logs are in build-fuzz/logs/.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build="$repo/build-fuzz"

seconds=60
case "${1:-}" in
  ''|*[!0-9]*) ;;
  *) seconds=$1; shift ;;
esac
targets=${*:-options class_file collection loose_file zip_reader zip_handler gz_handler multipart rar_reader rar_handler sevenzip_reader sevenzip_handler}

# Longest input each target is given: the image target must reach the
# largest accepted image; the others gain nothing from long inputs.
max_len() {
  case "$1" in
    options) echo 512 ;;
    class_file) echo 16384 ;;
    collection) echo 4096 ;;
    loose_file) echo 48000 ;;
    zip_reader|zip_handler|rar_reader|rar_handler|sevenzip_reader|sevenzip_handler) echo 70000 ;;
    gz_handler) echo 50000 ;;
    multipart) echo 120000 ;;
    *) echo 4096 ;;
  esac
}

for t in $targets; do
  if [ ! -f "$here/fuzz_$t.cpp" ]; then
    echo "unknown target: $t" >&2
    exit 2
  fi
done

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$repo" -B "$build" -G Ninja \
  -DLUMO_FUZZ=ON -DLUMO_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers

mkdir -p "$here/crashes" "$build/logs"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# A target started while every processor is taken would get only a share of
# its time, and find less in it.
at_once=$(nproc)
pids=""
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do sleep 1; done
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "fuzz_$t: ${seconds}s, log in build-fuzz/logs/$t.log"
  "$build/fuzz/fuzz_$t" "$work" "$here/corpus/$t" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$here/crashes/$t-" \
    >"$build/logs/$t.log" 2>&1 &
  pids="$pids $!:$t"
done

failed=0
for entry in $pids; do
  pid=${entry%%:*}
  t=${entry#*:}
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)
    echo "fuzz_$t: clean (${runs:-?} runs)"
  else
    failed=1
    echo "fuzz_$t: FAILED, see build-fuzz/logs/$t.log"
    grep -m1 -E 'ERROR:|runtime error:' "$build/logs/$t.log" || true
  fi
done
exit $failed
