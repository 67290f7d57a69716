#!/usr/bin/env bash
# Cross-builds the Windows modules and their tests with mingw-w64 (cmake/mingw-w64.cmake) into
# build-windows/ and runs the test programs under Wine, in a fresh Wine prefix and without a
# display. The programs need no DLL besides Windows' own (they are linked statically).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
JOBS="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=None
cmake --build "$BUILD" -j "$JOBS"

WINEPREFIX="$(mktemp -d /tmp/vt-wine.XXXXXX)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The prefix is made once, before the tests start side by side in it.
"$WINE" wineboot --init >/dev/null 2>&1
"$WINESERVER" -w
# Under load Wine now and then fails to start a program ("Internal error", os error 1359): a
# failed test program runs once more.
# VT_CTEST_JUNIT, when set, names the file for the results (scripts/test.sh reads the skips).
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 300 --repeat until-pass:2 \
  ${VT_CTEST_JUNIT:+--output-junit "$VT_CTEST_JUNIT"})
