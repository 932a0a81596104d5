#!/usr/bin/env bash
# Runs a Windows program under wine without a desktop and without wine's
# own debug output. WINEPREFIX, when set, is used as it is; otherwise a
# private prefix under the temporary folder is made once and kept.
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/lumo-wine-$(id -u)"
fi
mkdir -p "$WINEPREFIX"
exec wine "$@"
