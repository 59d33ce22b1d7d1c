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
cmake --build build/release --parallel "$(nproc)" --target folvia
prefix=${FOLVIA_PREFIX:-$HOME/.local}
cmake --install build/release --prefix "$prefix" >/dev/null
exec "$prefix/bin/folvia" "$@"
