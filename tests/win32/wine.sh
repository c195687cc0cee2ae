# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Runs the Windows build under Wine for the tests. Sourced by the test
# scripts; on its own it makes or ends the prefix:
#   wine.sh prefix   a fresh prefix, made once per test run
#   wine.sh stop     ends the prefix's wine server
#
# Taken from the environment, which the build sets (tests/win32/CMakeLists.txt):
#   VANTOREL_WINE         the Wine loader (wine64)
#   VANTOREL_WINESERVER   the Wine server
#   WINEPREFIX and the settings that keep Wine quiet
: "${VANTOREL_WINE:?}" "${VANTOREL_WINESERVER:?}" "${WINEPREFIX:?}"

# Every run is bounded: a program that hangs is killed and counts as failed.
wine_run() {
    timeout --kill-after=5 "${VANTOREL_WINE_TIMEOUT:-60}" "$VANTOREL_WINE" "$@"
}

wine_make_prefix() {
    "$VANTOREL_WINESERVER" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # One server for the whole test run, kept up between the programs' runs
    # (at most ten minutes after the last) and ended by "wine.sh stop". The
    # server and the services that Wine starts hold none of the test's
    # output open.
    "$VANTOREL_WINESERVER" -p600 </dev/null >/dev/null 2>&1
    if ! timeout --kill-after=5 180 "$VANTOREL_WINE" wineboot --init \
        </dev/null >"$WINEPREFIX.log" 2>&1; then
        echo "wineboot failed:" >&2
        cat "$WINEPREFIX.log" >&2
        return 1
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-}" in
        prefix) wine_make_prefix ;;
        stop) "$VANTOREL_WINESERVER" -k 2>/dev/null || true ;;
        *) echo "usage: wine.sh prefix|stop" >&2; exit 2 ;;
    esac
fi
