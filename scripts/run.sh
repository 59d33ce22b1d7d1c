#!/usr/bin/env bash
# Installs what is missing, builds Folvia and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLVIA_TESTS=OFF -DFOLVIA_BENCH=OFF
cmake --build build/release --parallel "$(nproc)" --target folvia
exec build/release/src/app/folvia "$@"
