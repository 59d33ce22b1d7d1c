#!/usr/bin/env bash
# The media server under wrk: Browse of the all-songs container (50 per page at random offsets,
# and at the first and last page), a page of 5,000 songs (the cost per item), BrowseMetadata of
# random songs, Browse again right after a library change, and a 10 MiB byte range of a song compared with reading the same bytes from disk; with the server's memory (RSS) and open
# descriptors before the load, after each load and once it has settled.
#
#   bench/mediaserver/http-bench.sh [build folder] [seconds per load]
#
# Everything runs on the loopback of a network namespace made for the run (scripts/netns-run.sh),
# which is removed afterwards; it needs root. Build the driver first:
#   cmake --build build/bench --target mediaserver_http_driver
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
seconds=${2:-15}

if [ -z "${FOLVIA_NETNS:-}" ]; then
  [ -z "${FOLVIA_NETNS_SKIP:-}" ] || { echo "http-bench: $FOLVIA_NETNS_SKIP" >&2; exit 1; }
  exec "$root/scripts/netns-run.sh" "$0" "$build" "$seconds"
fi

driver="$build/bench/mediaserver/mediaserver_http_driver"
[ -x "$driver" ] || { echo "http-bench: build $driver first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http-bench: wrk is missing (apt-get install wrk)" >&2; exit 1; }

# shellcheck source=../support/scratch.sh
. "$root/bench/support/scratch.sh"
work=$scratch

mkfifo "$work/out" "$work/in"
"$driver" "$work/library" 127.0.0.1 <"$work/in" >"$work/out" &
pid=$!
exec 4>"$work/in" 3<"$work/out"
# shellcheck source=../support/driver-facts.sh
. "$root/bench/support/driver-facts.sh"
read_driver_facts http-bench
url="http://127.0.0.1:${facts[port]}"
read -r first last <<<"${facts[songs]}"
read -r song from to <<<"${facts[range]}"
read -r disk_best disk_median <<<"${facts[disk_read_ms]}"
songs=$((last - first + 1))

rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
fds() { ls "/proc/$pid/fd" | wc -l; }
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }  # user and system time in clock ticks
state() { echo "$1: rss $(rss) KiB, fds $(fds), load $(cut -d' ' -f1-3 /proc/loadavg)"; }

state "started (nothing asked yet)"
# One request of each kind before measuring, so the lists the server keeps are made once; the
# answers are checked here because wrk only counts statuses.
soap() {
  curl -sf "$url/control/ContentDirectory" -H 'Content-Type: text/xml; charset="utf-8"' \
    -H 'SOAPACTION: "urn:schemas-upnp-org:service:ContentDirectory:1#Browse"' --data-binary @- <<XML
<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1"><ObjectID>$1</ObjectID><BrowseFlag>$2</BrowseFlag><Filter>*</Filter><StartingIndex>$3</StartingIndex><RequestedCount>50</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>
XML
}
soap songs BrowseDirectChildren $((songs - 50)) | grep -q "<NumberReturned>50</NumberReturned><TotalMatches>$songs</TotalMatches>" ||
  { echo "http-bench: Browse of the songs did not answer 50 of $songs" >&2; exit 1; }
soap "songs*$last" BrowseMetadata 0 | grep -q "<NumberReturned>1</NumberReturned>" ||
  { echo "http-bench: BrowseMetadata of a song did not answer it" >&2; exit 1; }
served=$(curl -sf -r "$from-$to" "$url/media/$song.mp3" | wc -c)
[ "$served" -eq $((to - from + 1)) ] || { echo "http-bench: the range gave $served bytes" >&2; exit 1; }

echo "songs $songs, $seconds s per load, wrk with 2 threads (1 for one connection)"
state "before the load (after one request of each kind)"
base_rss=$(rss)
base_fds=$(fds)

# A time as wrk writes it ("812.00us", "3.41ms", "1.07s") in milliseconds.
millis() {
  awk -v t="$1" 'BEGIN { if (t ~ /us$/) t = t / 1000; else if (t ~ /ms$/) t = t + 0; else if (t ~ /s$/) t = t * 1000; print t }'
}

load() {
  local name=$1 connections=$2
  shift 2
  local out cpu_before cpu_after
  cpu_before=$(cpu)
  out=$(wrk -t"$((connections < 2 ? connections : 2))" -c"$connections" -d"${seconds}s" --latency -s "$here/wrk-load.lua" "$url" -- "$@")
  cpu_after=$(cpu)
  local rate p50 p99 bad count
  rate=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  count=$(awk '/requests in/ {print $1}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  bad=$(awk '/Non-2xx|Socket errors/' <<<"$out")
  echo "$name ($connections connections): $rate requests/s, p50 $p50, p99 $p99${bad:+, $bad}"
  # The server's own CPU time per request does not depend on how busy the machine is.
  awk -v t="$((cpu_after - cpu_before))" -v n="$count" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (n > 0) printf "  server CPU per request: %.0f us\n", t / hz / n * 1e6 }'
  state "  after $name"
  printf '%s' "$p50" >"$work/p50"
}

load "Browse songs at random offsets" 8 browse "$songs"
load "Browse songs, first page" 8 browse-at 0
load "Browse songs, last page" 8 browse-at $((songs - 50))
load "A page of 5,000 songs" 8 page 5000
awk -v ms="$(millis "$(cat "$work/p50")")" 'BEGIN { printf "  per item: %.1f us (p50 / 5,000)\n", ms * 1000 / 5000 }'
load "BrowseMetadata of random songs" 8 metadata "$first" "$last"
# A library change while players browse: the lists are made again under the load.
echo change >&4
while read -r key version <&3; do
  [ "$key" = changed ] && break
done
load "Browse songs at random offsets, just after a library change (update ID $version)" 8 browse "$songs"
load "10 MiB range" 1 range "$song" "$from" "$to"
range_p50=$(cat "$work/p50")
read -r cached_best cached_median <<<"${facts[cached_read_ms]}"
# The same range fetched one at a time by curl, which reads in larger pieces than wrk.
curl_times=$(for _ in $(seq 21); do curl -sf -o /dev/null -w '%{time_total}\n' -r "$from-$to" "$url/media/$song.mp3"; done | sort -n)
curl_best=$(head -1 <<<"$curl_times")
curl_median=$(sed -n 11p <<<"$curl_times")
awk -v ms="$(millis "$range_p50")" -v cb="$curl_best" -v cm="$curl_median" -v disk="$disk_median" -v db="$disk_best" \
  -v cached="$cached_median" -v cab="$cached_best" 'BEGIN {
  printf "range of 10 MiB: served in %.2f ms (wrk p50), %.2f ms (curl median, best %.2f)\n", ms, cm * 1000, cb * 1000
  if (disk > 0)
    printf "  read from disk (O_DIRECT) in %.2f ms (median, best %.2f): wrk %.2fx, curl %.2fx\n", disk, db, ms / disk, cm * 1000 / disk
  printf "  read from the page cache in %.2f ms (median, best %.2f): wrk %.2fx, curl %.2fx\n", cached, cab, ms / cached, cm * 1000 / cached
}'

# Settled: the connections wrk left are closed (the descriptors back to the baseline), or 30 s.
for _ in $(seq 150); do
  [ "$(fds)" -le "$base_fds" ] && break
  sleep 0.2
done
state settled
# At rest: the lists kept for the players let go (the driver says when).
while read -r -t 60 key heap <&3; do
  [ "$key" = rested ] && break
done
state "at rest (heap in use ${heap:-?} KiB)"
echo "baseline rss $base_rss KiB, fds $base_fds"
