#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything and runs the whole test suite:
# the fast tests in a build with the address and undefined-behaviour sanitizers (the tests
# labelled "slow" and the fuzz target, which has its own sanitizers, are not built there), then
# every test in the release build, then the Windows build of the modules that have one, with its
# tests under Wine. Prints the wall time of each phase and the skipped tests at the end; under
# CI=true, where the set-up has made the machine, a skipped test fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"
ASAN_BUILD="${VT_ASAN_BUILD_DIR:-$ROOT/build-asan}"
JOBS="$(nproc)"
# Each test phase's results, read for the skipped tests.
ASAN_JUNIT="$ASAN_BUILD/ctest-junit.xml"
RELEASE_JUNIT="$BUILD/ctest-junit.xml"
export VT_CTEST_JUNIT="${VT_WINDOWS_BUILD_DIR:-$ROOT/build-windows}/ctest-junit.xml"
JUNIT=("$ASAN_JUNIT" "$RELEASE_JUNIT" "$VT_CTEST_JUNIT")
rm -f "${JUNIT[@]}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

PHASES=()
SUITE_START=$SECONDS
print_phases() {
  local rc=$?
  echo "--- wall time by phase"
  for line in "${PHASES[@]}"; do echo "$line"; done
  echo "total: $((SECONDS - SUITE_START)) s"
  python3 "$ROOT/scripts/test-skips.py" "${JUNIT[@]}" || true
  return $rc
}
trap print_phases EXIT
phase() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  PHASES+=("$name: $((SECONDS - start)) s")
}

sanitizer_tests() {
  cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON \
    -DVT_BUILD_SHELL=OFF -DVT_BUILD_BENCH=OFF -DVT_BUILD_SLOW_TESTS=OFF -DVT_BUILD_FUZZ=OFF
  cmake --build "$ASAN_BUILD" -j "$JOBS"
  (cd "$ASAN_BUILD" && ctest --output-on-failure -j "$JOBS" -LE slow --timeout 900 \
    --output-junit "$ASAN_JUNIT")
}

# A failed test runs once more, so that a failure seen only under the whole suite's load is in
# the log without ending the run; a test that fails twice fails the run.
release_tests() {
  (cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 1800 --repeat until-pass:2 \
    --output-junit "$RELEASE_JUNIT")
}

phase "set-up" bash "$ROOT/scripts/setup.sh"
phase "front-end build" bash "$ROOT/scripts/build.sh" --frontend
phase "release build" bash "$ROOT/scripts/build.sh" --native
export VT_TEST_RUNTIME="${VT_DEV_RUNTIME:-$ROOT/.runtime}"
phase "sanitizer build and tests" sanitizer_tests
phase "release tests" release_tests
phase "windows build and wine tests" bash "$ROOT/scripts/test-windows.sh"
if [[ ${CI:-} == true ]] && ! python3 "$ROOT/scripts/test-skips.py" --fail "${JUNIT[@]}" >/dev/null; then
  echo "test: tests were skipped on a machine made by the set-up (listed below)"
  exit 1
fi
