#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the app need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-positioning-dev qt6-multimedia-dev
  libqt6sql6-sqlite libsqlite3-dev libcurl4-openssl-dev qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev
  libqt6opengl6-dev libgl-dev
  libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth sqlite3 ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
