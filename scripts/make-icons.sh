#!/usr/bin/env bash
# Redraws the packaging icons in icons/ from the application's icon drawing (commit the result).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"
cmake --build "$BUILD" --target icons
