#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s),
# starting from the committed corpus in fuzz/corpus/<target>/. New interesting inputs go to
# a scratch corpus under the build folder; crashes are written there as crash-* files.
#   scripts/fuzz.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(id3v2 flac_metadata mp4_atoms payload_ranges id3_writer flac_writer mp4_index fast_start m3u playlist_file music_app_library phone_report search_criteria http_request sonos_answer)
build=${FOLVIA_FUZZ_BUILD:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFOLVIA_FUZZ=ON -DFOLVIA_SANITIZE=ON -DFOLVIA_TESTS=OFF -DFOLVIA_BENCH=OFF >/dev/null
cmake --build "$build" --parallel 4 --target $(printf '%s_fuzzer ' "${targets[@]}")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
for t in "${targets[@]}"; do
  scratch="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$scratch" "$artifacts" "fuzz/corpus/$t"
  echo "== $t for ${seconds}s"
  if ! "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=65536 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$scratch" "fuzz/corpus/$t"; then
    echo "!! $t found a fault; see $artifacts" >&2
    status=1
  fi
done
exit $status
