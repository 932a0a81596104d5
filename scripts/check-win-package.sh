#!/usr/bin/env bash
# Packs the Windows download from the LumoMTX.exe that scripts/build-win.sh
# built and checks it as a user would: unpacked into a folder of its own,
# its LumoMTX.exe renames the sample collection under wine, the lists and
# the database appear where they belong, and the lists and the renamed
# files are those the host build gives for the same collection.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumo-package-XXXXXX")
export WINEPREFIX="$work/wine"
cleanup() {
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

zip_path=$(DIST_DIR="$work/dist" "$top/scripts/package-win.sh")
mkdir "$work/LumoMTX" "$work/collection"
unzip -q "$zip_path" -d "$work/LumoMTX"
for f in LumoMTX.exe README.txt LumoInfo.cfg; do
  [ -f "$work/LumoMTX/$f" ] || { echo "package lacks $f" >&2; exit 1; }
done
grep -q $'\r$' "$work/LumoMTX/README.txt" || { echo "README.txt lacks CR LF line ends" >&2; exit 1; }
# A release without its debug information stays small.
exe_size=$(stat -c %s "$work/LumoMTX/LumoMTX.exe")
[ "$exe_size" -lt $((2 * 1024 * 1024)) ] || { echo "LumoMTX.exe in the package is $exe_size bytes, not under 2 MB" >&2; exit 1; }
if grep -q '\.debug_info' "$work/LumoMTX/LumoMTX.exe"; then echo "LumoMTX.exe in the package is not stripped" >&2; exit 1; fi

python3 "$top/scripts/make_sample_collection.py" "$work/collection" >/dev/null
(cd "$work/collection" && LUMO_WINE_AGAIN=1 "$top/scripts/wine-run.sh" "$work/LumoMTX/LumoMTX.exe" rename </dev/null >"$work/out.txt" 2>&1)
for f in MTXHave.txt MTXMiss.txt MTXRen; do
  [ -e "$work/collection/$f" ] || { echo "the packaged program left no $f" >&2; cat "$work/out.txt" >&2; exit 1; }
done
[ -f "$work/LumoMTX/LumoMTX.db" ] || { echo "the packaged program wrote no database beside itself" >&2; exit 1; }
# The host build, with the same example rules beside it, on the same
# collection: the lists and the names in MTXRen must agree.
"$top/scripts/compare-with-host.sh" "$work/collection" "$work/LumoMTX/LumoInfo.cfg" "$work"
echo "Windows package $(basename "$zip_path"): $(stat -c %s "$zip_path") bytes, LumoMTX.exe $exe_size bytes, $(find "$work/collection/MTXRen" -type f | wc -l) files renamed under wine"
