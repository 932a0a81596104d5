#!/usr/bin/env bash
# Sets up, builds and runs LumoMTX.
#   scripts/run.sh            writes a sample collection into a fresh folder,
#                             runs "LumoMTX rename" there, and shows the result
#   scripts/run.sh ARGS...    runs LumoMTX with ARGS in the current directory
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" --target LumoMTX >/dev/null
tool="$top/build/LumoMTX"

if [ $# -gt 0 ]; then
  exec "$tool" "$@"
fi

# A program directory of its own keeps the demo's database apart from the
# one beside build/LumoMTX.
root=$(mktemp -d "${TMPDIR:-/tmp}/lumo-demo-XXXXXX")
mkdir "$root/prog"
cp "$tool" "$root/prog/"
tool="$root/prog/LumoMTX"
demo="$root/collection"
python3 "$top/scripts/make_sample_collection.py" "$demo" >/dev/null
echo "Sample collection in $demo:"
(cd "$demo" && find . -type f | sort | sed 's/^/  /')
echo
echo "Running: LumoMTX rename"
echo
(cd "$demo" && "$tool" rename </dev/null)
echo
echo "After the run:"
(cd "$demo" && find . -type f | sort | sed 's/^/  /')
echo
echo "Have list:"; head -n 1 "$demo/MTXHave.txt" 2>/dev/null || echo "  (none)"
echo "Miss list:"; head -n 1 "$demo/MTXMiss.txt" 2>/dev/null || echo "  (none)"
echo
echo "The collection database lives beside the program: $root/prog/LumoMTX.db"
