#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything and runs the whole test suite:
# every test in the release build, then the tests not labelled "slow" again in a build with the
# address and undefined-behaviour sanitizers.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"
ASAN_BUILD="${VT_ASAN_BUILD_DIR:-$ROOT/build-asan}"
JOBS="$(nproc)"

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export VT_TEST_RUNTIME="${VT_DEV_RUNTIME:-$ROOT/.runtime}"

cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON \
  -DVT_BUILD_SHELL=OFF -DVT_BUILD_BENCH=OFF
cmake --build "$ASAN_BUILD" -j "$JOBS"
(cd "$ASAN_BUILD" && ctest --output-on-failure -j "$JOBS" -LE slow --timeout 900)

cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 1800
