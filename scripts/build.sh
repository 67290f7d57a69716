#!/usr/bin/env bash
# Configures and builds Vantorel into build/ (front end first: the shell embeds its files).
#   build.sh [cmake args]             both steps
#   build.sh --frontend               the front end only
#   build.sh --native [cmake args]    the C++ build only
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"
# ccache keys on paths relative to the clone, so a fresh clone reuses earlier compilations.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

step=all
case "${1:-}" in
  --frontend) step=frontend; shift ;;
  --native) step=native; shift ;;
esac

if [[ $step != native ]]; then
  (cd "$ROOT/frontend" && npm run --silent build)
fi
if [[ $step != frontend ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$BUILD" -j "$(nproc)"
fi
