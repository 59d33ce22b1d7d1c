#!/usr/bin/env bash
# Installs what is missing, builds Folvia with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${FOLVIA_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLVIA_SANITIZE=ON -DFOLVIA_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cd "$build"
ctest --no-tests=error --output-on-failure --parallel "$(nproc)"
