#!/usr/bin/env bash
# Builds the Debian package dist/lumomtx_<version>-1_<arch>.deb with CPack:
# a Release build with Debian's hardening flags in a folder of its own,
# the program in /usr/bin (stripped), the manual gzipped in
# /usr/share/man/man1, the bash completion, and the example LumoInfo.cfg,
# the copyright file and the changelog in /usr/share/doc/lumomtx/.
#   BUILD_DEB_DIR  the build folder (default: build-deb)
#   DIST_DIR       where the package goes (default: dist)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DEB_DIR:-$top/build-deb}
dist=${DIST_DIR:-$top/dist}
for tool in dpkg-buildflags dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

# The third text of the profile, on the line after its opening brace.
version=$(grep -A1 'SystemProfile SYSTEM = {' "$top/src/text/system_profile.h" | tail -n 1 | cut -d'"' -f6)
[ -n "$version" ] || { echo "Cannot read the version from src/text/system_profile.h" >&2; exit 1; }
changelog_version=$(sed -n '1s/^lumomtx (\([^)]*\)).*/\1/p' "$top/packaging/debian/changelog")
[ "$changelog_version" = "$version-1" ] ||
  { echo "packaging/debian/changelog starts at $changelog_version, the program is $version" >&2; exit 1; }

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] || gen_args=("${gen[@]}")
cmake -S "$top" -B "$build" ${gen_args[@]+"${gen_args[@]}"} -DCMAKE_BUILD_TYPE=Release -DLUMO_TESTS=OFF \
  -DLUMO_DEB_PACKAGE=ON -DLUMO_PACKAGE_VERSION="$version" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_DOCDIR=share/doc/lumomtx >/dev/null
cmake --build "$build" -j"$(nproc)" --target LumoMTX package_documents >/dev/null

# Files are owned by root in the package whoever builds it. CPack's
# chatter is shown only when it fails.
if ! (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
deb=$(ls "$build"/lumomtx_"$version"-1_*.deb)
mkdir -p "$dist"
cp "$deb" "$dist/"
echo "$dist/$(basename "$deb")"
