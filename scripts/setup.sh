#!/usr/bin/env bash
# Installs every Debian package Folvia needs to build, run and test.
# Debian 12; installs only what is missing, so it is cheap to repeat. Run as a user, it asks
# for sudo only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6
  qt6-qpa-plugins libgl-dev
  libsqlite3-dev sqlite3
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libssl-dev
  libfftw3-dev
  libavahi-client-dev
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus
  desktop-file-utils
  mpv
  xfsprogs
  python3-mutagen
  libsecret-1-dev
  iproute2
  gupnp-tools python3-gi gir1.2-gupnp-1.6 gir1.2-gupnp-av-1.0 gir1.2-gssdp-1.6
  wrk
  smbclient
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages: ${missing[*]}; install them as root (there is no sudo here)." >&2
      exit 1
    fi
    echo "Installing the missing packages with sudo: ${missing[*]}" >&2
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
