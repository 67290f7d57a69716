#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything and runs the whole test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

export VT_TEST_RUNTIME="${VT_DEV_RUNTIME:-$ROOT/.runtime}"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 1800
