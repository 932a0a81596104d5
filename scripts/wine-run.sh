#!/usr/bin/env bash
# Runs a Windows program under wine without a desktop and without wine's
# own debug output. WINEPREFIX, when set, is used as it is; otherwise a
# private prefix under the temporary folder is made once and kept.
#
# With LUMO_WINE_AGAIN=1 the program's output is held back until it ends,
# and a start that wine itself botched is made again (up to three times):
# on a loaded machine wine now and then ends a process with status 1 before
# it has written a word, or only a "wine client error" line of its own.
# Without it wine replaces this script, so that signals reach it directly.
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/lumo-wine-$(id -u)"
fi
mkdir -p "$WINEPREFIX"
[ "${LUMO_WINE_AGAIN:-}" = 1 ] || exec wine "$@"

held=$(mktemp -d "${TMPDIR:-/tmp}/lumo-wine-run.XXXXXX")
child=""
trap 'rm -rf "$held"' EXIT
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 143' TERM INT
for attempt in 1 2 3 4; do
  status=0
  wine "$@" >"$held/out" 2>"$held/err" &
  child=$!
  wait "$child" || status=$?
  child=""
  if [ "$status" -ne 1 ] || [ -s "$held/out" ] || grep -qv '^wine client error:' "$held/err"; then
    break
  fi
  [ "$attempt" -lt 4 ] && echo "note: wine did not start $1; running it again" >&2
done
cat "$held/out"
cat "$held/err" >&2
exit "$status"
