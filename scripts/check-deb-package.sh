#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it: lintian
# finds no error or warning, every file lies where Debian puts it, and the
# program unpacked with dpkg-deb -x into a scratch root, which its user
# cannot write, lists the sample collection as the host build does, with
# the example rules from the package in the user's own configuration
# folder, and keeps the collection in the user's own data folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumo-deb-XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

deb=$(DIST_DIR="$work/dist" "$top/scripts/package-deb.sh")
lintian --fail-on error,warning "$deb" 2>/dev/null ||
  { echo "lintian finds fault with $(basename "$deb"):" >&2; lintian -i "$deb" >&2 || true; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/LumoMTX usr/share/man/man1/LumoMTX.1.gz usr/share/bash-completion/completions/LumoMTX \
  usr/share/doc/lumomtx/LumoInfo.cfg usr/share/doc/lumomtx/copyright usr/share/doc/lumomtx/changelog.Debian.gz; do
  [ -f "$root/$f" ] || { echo "package lacks /$f" >&2; exit 1; }
done
cmp -s <(gzip -dc "$root/usr/share/man/man1/LumoMTX.1.gz") "$top/doc/LumoMTX.1" ||
  { echo "the packaged manual is not doc/LumoMTX.1" >&2; exit 1; }
if grep -q '\.debug_info' "$root/usr/bin/LumoMTX"; then echo "the packaged program is not stripped" >&2; exit 1; fi

# The sample collection, run as an ordinary user with a home of its own
# (nobody, when this runs as root); the unpacked tree is read-only.
mkdir -p "$work/home/.config/LumoMTX" "$work/collection"
cp "$root/usr/share/doc/lumomtx/LumoInfo.cfg" "$work/home/.config/LumoMTX/"
python3 "$top/scripts/make_sample_collection.py" "$work/collection" >/dev/null
chmod -R a-w "$root"
chmod 755 "$work"
as_user=(env)
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work/home" "$work/collection"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env)
fi
(cd "$work/collection" && "${as_user[@]}" -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/home" \
  "$root/usr/bin/LumoMTX" rename </dev/null >"$work/out.txt" 2>&1) ||
  { echo "the packaged program did not run" >&2; cat "$work/out.txt" >&2; exit 1; }
for f in MTXHave.txt MTXMiss.txt MTXRen; do
  [ -e "$work/collection/$f" ] || { echo "the packaged program left no $f" >&2; cat "$work/out.txt" >&2; exit 1; }
done
[ -f "$work/home/.local/share/LumoMTX/LumoMTX.db" ] ||
  { echo "the packaged program kept no database in the user's folder" >&2; cat "$work/out.txt" >&2; exit 1; }
grep -qxF "Database: $(echo "$work/home/.local/share/LumoMTX/LumoMTX.db" | tr / '\\')" "$work/out.txt" ||
  { echo "the packaged program did not name its database" >&2; cat "$work/out.txt" >&2; exit 1; }

# The host build, with the same example rules beside it, on the same
# collection: the lists and the names in MTXRen must agree.
"$top/scripts/compare-with-host.sh" "$work/collection" "$top/doc/LumoInfo.cfg" "$work"
echo "Debian package $(basename "$deb"): $(stat -c %s "$deb") bytes, program $(stat -c %s "$root/usr/bin/LumoMTX") bytes, lintian clean, $(find "$work/collection/MTXRen" -type f | wc -l) files renamed"
