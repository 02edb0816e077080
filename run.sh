#!/usr/bin/env bash
# Installs what building and running Corvantis need, builds the program and
# starts it with the given file:  ./run.sh [FILE]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"

PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins
          libcurl4-openssl-dev libssl-dev libssh-dev libzip-dev libcrypto++-dev fonts-dejavu-core
          fonts-wqy-microhei tango-icon-theme)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD=${RUN_BUILD_DIR:-"$HERE/build-run"}
cmake -S "$HERE" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCV_BUILD_TESTS=OFF -DCV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target Corvantis

# Without a display the program can still start, drawing off screen.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting with QT_QPA_PLATFORM=offscreen" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$BUILD/bin/Corvantis" "$@"
