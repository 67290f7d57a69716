#!/usr/bin/env bash
# Configures and builds Vantorel into build/ (front end first: the shell embeds its files).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"

if [[ -f "$ROOT/frontend/package.json" ]]; then
  (cd "$ROOT/frontend" && npm run --silent build)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD" -j "$(nproc)"
