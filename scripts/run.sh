#!/usr/bin/env bash
# Builds Folvia and runs it, as the user whose library it is (asks for sudo only to install
# missing packages). Installs the program, its desktop entry and icon into ~/.local, so the
# desktop's menu and media controls know it; later starts need no rebuild: run
# ~/.local/bin/folvia or pick Folvia in the menu.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then
  echo "Run this as yourself, not as root: Folvia keeps its library in the home folder of whoever runs it." >&2
  echo "(It asks for sudo by itself when packages are missing.)" >&2
  exit 1
fi
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLVIA_TESTS=OFF -DFOLVIA_BENCH=OFF
cmake --build build/release --parallel "$(nproc)" --target folvia folvia-sharing-helper
prefix=${FOLVIA_PREFIX:-$HOME/.local}
cmake --install build/release --prefix "$prefix" >/dev/null

# Sharing the music on the network changes the system through pkexec and Folvia's sharing
# helper, both installed system-wide. Offer to install them when either is missing or the
# helper is older than this build, and only when someone is there to answer.
helper=$(sed -n 's/^FOLVIA_SHARING_HELPER:[A-Z]*=//p' build/release/CMakeCache.txt)
if [ -t 0 ] && [ -n "$helper" ] && { [ ! -x /usr/bin/pkexec ] || ! cmp -s build/release/src/sharing/helper/folvia-sharing-helper "$helper"; }; then
  echo "Sharing your music on the network needs pkexec and Folvia's sharing helper ($helper), installed"
  echo "system-wide with sudo. Without them the app runs as usual, but can't turn sharing on."
  read -r -p "Install them now? [y/N] " answer
  if [[ "$answer" =~ ^[Yy] ]]; then
    if [ ! -x /usr/bin/pkexec ]; then
      sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends pkexec
    fi
    sudo cmake --install build/release --component sharing-helper
  fi
fi
exec "$prefix/bin/folvia" "$@"
