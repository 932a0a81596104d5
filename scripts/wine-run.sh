#!/usr/bin/env bash
# Runs a Windows program under wine without a desktop and without wine's
# own debug output. WINEPREFIX, when set, is used as it is; otherwise a
# private prefix under the temporary folder is made once and kept.
#
# With LUMO_WINE_AGAIN=1 the program's output is held back until it ends,
# and a start that wine itself botched is made again (up to three times):
# on a loaded machine wine now and then ends a process with status 1 before
# it has written a word, or only a "wine client error" line of its own. The
# program never ends with 1 itself, and it writes and flushes its banner
# before it touches a file, so such a run has done nothing. When it made a
# start again, the script says how often on standard error, in one line of
# its own that begins "wine-run: " (the tests take it out before they
# compare). Every wine start that needs this goes through here: the
# scenario tests, the test programs built for Windows, the cross-check.
# Without it wine replaces this script, so that signals reach it directly
# (a run that is to be killed is never made again).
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
again=0
while :; do
  status=0
  # Standard input stays the caller's (a job in the background would get
  # none); wine reads none of it when it fails to start the program.
  wine "$@" <&0 >"$held/out" 2>"$held/err" &
  child=$!
  wait "$child" || status=$?
  child=""
  if [ "$status" -ne 1 ] || [ -s "$held/out" ] || grep -qv '^wine client error:' "$held/err" || [ "$again" -eq 3 ]; then
    break
  fi
  again=$((again + 1))
  why=$(head -n 1 "$held/err")
done
if [ "$again" -gt 0 ]; then
  echo "wine-run: wine did not start ${1##*[/\\]} (${why:-no message}); started it again $again time(s)" >&2
fi
cat "$held/out"
cat "$held/err" >&2
exit "$status"
