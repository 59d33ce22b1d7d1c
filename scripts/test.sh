#!/usr/bin/env bash
# Installs what is missing, builds Folvia with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the whole test suite with CTest. The program and the fuzz targets are also built
# with clang, warnings as errors, so that the code stays buildable by both compilers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Every C++ file keeps the project's format (.clang-format); `clang-format -i FILE` restores it.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
build=${FOLVIA_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLVIA_SANITIZE=ON -DFOLVIA_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"
clang_build=${FOLVIA_CLANG_BUILD:-build/clang}
cmake -S . -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFOLVIA_SANITIZE=ON -DFOLVIA_FUZZ=ON -DFOLVIA_TESTS=OFF -DFOLVIA_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$clang_build" --parallel "$(nproc)"
# The network subsystems' tests also run optimised and without the sanitizers: a freed node
# walked or a race that the Debug build's timing hides crashes here. Only their binaries are
# built; the others' place-holders are left out of the run below. The allocator's release at rest
# is measured there too, under the allocator the program runs with.
opt_build=${FOLVIA_OPT_BUILD:-build/opt}
opt_tests=(mediaserver_tests mediaserver_netns_tests link_tests link_netns_tests sharing_tests sharing_netns_tests
  platform_memory_tests)
cmake -S . -B "$opt_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLVIA_BENCH=OFF
cmake --build "$opt_build" --parallel "$(nproc)" --target "${opt_tests[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# A private sound server with a silent sink, so that a test can play through the real
# output and listen to what it was given. A machine without any sound server (a build
# server) gets PulseAudio for it; a desktop running PipeWire's pulse server is left as it
# is (the two would compete for its sound), and without PulseAudio the test skips.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
if [ "$(id -u)" -eq 0 ] && ! command -v pulseaudio >/dev/null && ! installed pipewire-pulse; then
  (export DEBIAN_FRONTEND=noninteractive
   apt-get update -qq && apt-get install -y -qq --no-install-recommends pulseaudio pulseaudio-utils) ||
    echo "PulseAudio couldn't be installed; the sound server test will skip." >&2
fi
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L "module-null-sink sink_name=folvia_test rate=48000 format=float32le" \
    -L module-native-protocol-unix >"$XDG_RUNTIME_DIR/pulseaudio.log" 2>&1 &
  pulse=$!
  trap 'kill "$pulse" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  # Only this server may be played into: never the speakers of the machine running the tests.
  export FOLVIA_TEST_SOUND_SERVER=folvia_test
fi
# Avahi's daemon for the discovery test, unpacked into the build folder and never installed:
# installing the package would start it on the machine's network. The test runs it only inside
# its own network namespace, on a private bus; without it the test skips.
avahi_root=$(realpath -m "$build")/avahi-daemon
if [ ! -x "$avahi_root/usr/sbin/avahi-daemon" ]; then
  fetch_avahi() {
    rm -rf "$avahi_root.debs" && mkdir -p "$avahi_root.debs" && cd "$avahi_root.debs" &&
      apt-get download avahi-daemon libavahi-core7 libdaemon0 >/dev/null 2>&1 &&
      for deb in ./*.deb; do dpkg-deb -x "$deb" "$avahi_root"; done
  }
  (fetch_avahi || { apt-get update -qq >/dev/null 2>&1 && fetch_avahi; }) ||
    echo "Avahi's daemon couldn't be fetched; the discovery test will skip." >&2
fi
export FOLVIA_TEST_AVAHI_ROOT=$avahi_root
opt_build=$(realpath "$opt_build")
cd "$build"
ctest --no-tests=error --output-on-failure --parallel "$(nproc)"
# The optimised build makes only the network tests, not the program that app_install installs.
ctest --test-dir "$opt_build" --no-tests=error --output-on-failure --parallel "$(nproc)" \
  --exclude-regex '_NOT_BUILT$|^app_install$'
