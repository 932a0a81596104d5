#!/usr/bin/env bash
# Renames the sample collection with the host build, the given rules beside
# it, in a scratch folder, and checks that a packaged program's rename of
# the same collection made the same lists (line ends aside) and the same
# names in MTXRen.
#   compare-with-host.sh COLLECTION RULES SCRATCH
#   BUILD_DIR  the host build (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
collection=$1
rules=$2
scratch=$3
host=${BUILD_DIR:-$top/build}/LumoMTX
[ -x "$host" ] || { echo "no host build at $host to compare with (scripts/build.sh makes it)" >&2; exit 1; }
mkdir "$scratch/host" "$scratch/host-collection"
cp "$host" "$rules" "$scratch/host/"
python3 "$top/scripts/make_sample_collection.py" "$scratch/host-collection" >/dev/null
(cd "$scratch/host-collection" && "$scratch/host/LumoMTX" rename </dev/null >/dev/null 2>&1)
for f in MTXHave.txt MTXMiss.txt; do
  cmp -s <(tr -d '\r' <"$collection/$f") "$scratch/host-collection/$f" ||
    { echo "the packaged program's $f differs from the host build's" >&2; exit 1; }
done
cmp -s <(cd "$collection/MTXRen" && find . | LC_ALL=C sort) <(cd "$scratch/host-collection/MTXRen" && find . | LC_ALL=C sort) ||
  { echo "the packaged program renamed other files than the host build" >&2; exit 1; }
