#!/usr/bin/env bash
# Installs every Debian and npm dependency of Vantorel on Debian 12 (run as root).
# Skips what is already present; fails loudly on any failed install.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache clang libclang-rt-14-dev clang-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libarchive-dev libbrotli-dev
  libbz2-dev libzstd-dev liblzma-dev zlib1g-dev
  libpng-dev libstb-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  ffmpeg chromium-headless-shell xvfb xauth xdotool x11-utils espeak-ng poppler-utils
  openbox desktop-file-utils strace
  ca-certificates python3
  g++-mingw-w64-x86-64-posix wine64
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node and npm come with the machine image; take Debian's only when absent.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "setup: Debian packages present"
fi

# npm packages: front end (frontend/package.json) and the local runtime used by tests and the
# development run (renderer, Node 22, GSAP, PDFium), laid out as the first-run setup lays it out.
if [[ -f "$ROOT/frontend/package.json" ]]; then
  if [[ ! -d "$ROOT/frontend/node_modules" || "$ROOT/frontend/package-lock.json" -nt "$ROOT/frontend/node_modules" ]]; then
    echo "setup: installing front-end npm packages"
    (cd "$ROOT/frontend" && npm ci --no-audit --no-fund)
    touch "$ROOT/frontend/node_modules"
  fi
fi

if [[ -x "$ROOT/scripts/setup-runtime.sh" ]]; then
  "$ROOT/scripts/setup-runtime.sh"
fi
echo "setup: done"
