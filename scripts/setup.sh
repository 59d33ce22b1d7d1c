#!/usr/bin/env bash
# Installs every Debian package Folvia needs to build, run and test.
# Run as root on Debian 12; installs only what is missing, so it is cheap to repeat.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6
  qt6-qpa-plugins libgl-dev
  libsqlite3-dev sqlite3
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libssl-dev
  libfftw3-dev
  libavahi-client-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus
  mpv
  xfsprogs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
