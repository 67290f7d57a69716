#!/usr/bin/env bash
# Installs every dependency, builds Vantorel and starts the application.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VT_BUILD_DIR:-$ROOT/build}"
APP="$BUILD/shell/vantorel"

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-app: no display found. On a machine without one, run the application under Xvfb:" >&2
  echo "  xvfb-run -a -s \"-screen 0 1280x800x24\" \"$APP\"" >&2
  exit 1
fi
exec "$APP" "$@"
