#!/usr/bin/env bash
# The media server's latency against MiniDLNA's in the same run, over the same songs: both serve
# the reference library (make-anchor-library.py, 20,002 songs) and take the same wrk loads, one
# server after the other for each load, with 8 connections:
#   - BrowseMetadata of a random song,
#   - Browse of the all-songs container, 50 per page at random offsets,
#   - the first 5,000 songs in one page (the cost per item: p50 / 5,000).
# Each line gives requests/s, p50 and p99 of both and the load average at its end. With
# spinners, that many CPU-bound processes (sha256sum of /dev/zero) run beside both servers for
# the whole run: the tail on a busy machine.
#
# What else may explain a bad line follows it, for MiniDLNA's measurement and then ours: the
# CPU time stolen by the host (% of all CPUs' time, from /proc/stat), the CPU the server used
# (% of one CPU; ours with our server thread's share in brackets), the CPU used by everything
# else than the server, wrk and the spinners (% of one CPU: a neighbour that is not under the
# lock shows there), the share of our requests answered on the server's own thread, and
# "rested" when our server came to rest (let its lists go) since the line before.
#
#   bench/mediaserver/minidlna-compare.sh [build folder] [seconds per load] [spinners] [runs]
#
# Defaults: build/release, 10 s, 0 spinners, 1 run. Run it under `flock /work/bench.lock`.
# FOLVIA_COMPARE_LOADS chooses among the loads (default "metadata browse page").
#
# MiniDLNA 1.3 is fetched with `apt-get download` and unpacked (dpkg -x) into the cache folder
# ($FOLVIA_MINIDLNA_CACHE, default /tmp/minidlna-compare), never installed; its index of the
# library is kept there too, so only the first run waits for its scan (about 20 s). Its object
# ids are found as a player finds them: by browsing from the root to Music / All Music.
# The library is $FOLVIA_ANCHOR_LIBRARY (default /tmp/anchor-lib), made when missing.
#
# Everything serves on the loopback of a network namespace made for the run
# (scripts/netns-run.sh), so MiniDLNA's announcements stay in it; it needs root. Build the
# driver first: cmake --build build/release --target mediaserver_http_driver
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-10}
spinners=${3:-0}
runs=${4:-1}
library=${FOLVIA_ANCHOR_LIBRARY:-/tmp/anchor-lib}
cache=${FOLVIA_MINIDLNA_CACHE:-/tmp/minidlna-compare}
minidlnad=$cache/root/usr/sbin/minidlnad

if [ -z "${FOLVIA_NETNS:-}" ]; then
  # What needs the network or takes long is done before entering the namespace.
  if [ ! -x "$minidlnad" ]; then
    mkdir -p "$cache/debs"
    (cd "$cache/debs" && apt-get download minidlna libid3tag0 libexif12) >&2
    for deb in "$cache"/debs/*.deb; do dpkg -x "$deb" "$cache/root"; done
  fi
  if [ ! -d "$library" ]; then
    echo "minidlna-compare: making the reference library in $library" >&2
    /usr/bin/python3 "$root/bench/import/make-anchor-library.py" --out "$library" >&2
  fi
  [ -z "${FOLVIA_NETNS_SKIP:-}" ] || { echo "minidlna-compare: $FOLVIA_NETNS_SKIP" >&2; exit 1; }
  exec "$root/scripts/netns-run.sh" "$0" "$build" "$seconds" "$spinners" "$runs"
fi

driver="$build/bench/mediaserver/mediaserver_http_driver"
[ -x "$driver" ] || { echo "minidlna-compare: build $driver first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "minidlna-compare: wrk is missing (apt-get install wrk)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# MiniDLNA, on the namespace's loopback only, with its index kept in the cache between runs.
mkdir -p "$cache/db" "$work/log"
cat >"$work/minidlna.conf" <<CONF
port=8200
network_interface=lo
media_dir=A,$library
db_dir=$cache/db
log_dir=$work/log
log_level=general,artwork,database,inotify,scanner,metadata,http,ssdp,tivo=warn
inotify=no
notify_interval=900
album_art_names=
friendly_name=minidlna-compare
CONF
LD_LIBRARY_PATH="$cache/root/usr/lib/x86_64-linux-gnu" "$minidlnad" -S -f "$work/minidlna.conf" -P "$work/minidlna.pid" &
pids+=($!)
minidlna=http://127.0.0.1:8200

# Folvia's server over the same folder. It is idle while MiniDLNA takes each load, for as long
# as the load lasts: with the driver's 10 s to rest, whenever a load ended late our server let
# its lists go and answered the next load from the store. It rests after the app's five minutes.
mkfifo "$work/out" "$work/in"
FOLVIA_BENCH_REST_AFTER=300 "$driver" "$work/folvia" 127.0.0.1 --tree "$library" >"$work/out" <"$work/in" &
pids+=($!)
driver_pid=$!
exec 3<"$work/out" 4<>"$work/in"
# shellcheck source=../support/driver-facts.sh
. "$root/bench/support/driver-facts.sh"
read_driver_facts minidlna-compare
folvia="http://127.0.0.1:${facts[port]}"
read -r first last <<<"${facts[songs]}"
seq "$first" "$last" | sed 's/^/songs*/' >"$work/folvia-ids"
folvia_songs=$((last - first + 1))

# MiniDLNA's all-music container and its songs' ids, asked for as a player would, once its
# scan of the library is over (its count stays the same for two seconds).
/usr/bin/python3 - "$minidlna" "$work/minidlna-ids" <<'PY' || { echo "minidlna-compare: MiniDLNA did not serve the library" >&2; exit 1; }
import html, re, sys, time, urllib.request
url, out = sys.argv[1], sys.argv[2]

def browse(object_id, flag="BrowseDirectChildren", start=0, count=0):
    body = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
            '<s:Body><u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1">'
            f'<ObjectID>{object_id}</ObjectID><BrowseFlag>{flag}</BrowseFlag><Filter>*</Filter>'
            f'<StartingIndex>{start}</StartingIndex><RequestedCount>{count}</RequestedCount>'
            '<SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>')
    request = urllib.request.Request(url + "/ctl/ContentDir", body.encode(), {
        "Content-Type": 'text/xml; charset="utf-8"',
        "SOAPACTION": '"urn:schemas-upnp-org:service:ContentDirectory:1#Browse"'})
    text = urllib.request.urlopen(request, timeout=30).read().decode()
    result = html.unescape(re.search(r"<Result>(.*)</Result>", text, re.S).group(1))
    total = int(re.search(r"<TotalMatches>(\d+)</TotalMatches>", text).group(1))
    return result, total

def child(object_id, title):
    result, _ = browse(object_id)
    for found in re.finditer(r'<container id="([^"]+)"[^>]*>\s*<dc:title>([^<]*)</dc:title>', result):
        if html.unescape(found.group(2)) == title:
            return html.unescape(found.group(1))
    raise SystemExit(f"no container {title!r} in {object_id!r}")

deadline = time.time() + 300
while True:
    try:
        songs = child(child("0", "Music"), "All Music")
        before = browse(songs, count=1)[1]
        time.sleep(2)
        total = browse(songs, count=1)[1]
        if total > 0 and total == before:
            break
    except (OSError, SystemExit, AttributeError):
        if time.time() > deadline:
            raise
        time.sleep(1)
ids = []
while len(ids) < total:
    result, _ = browse(songs, start=len(ids), count=5000)
    page = [html.unescape(i) for i in re.findall(r'<item id="([^"]+)"', result)]
    if not page:
        break
    ids += page
with open(out, "w") as f:
    f.write(f"{songs}\n{total}\n" + "".join(i + "\n" for i in ids))
PY
minidlna_container=$(sed -n 1p "$work/minidlna-ids")
minidlna_songs=$(sed -n 2p "$work/minidlna-ids")
tail -n +3 "$work/minidlna-ids" >"$work/minidlna-song-ids"

# The CPU-bound neighbours.
spinner_stats=()
for _ in $(seq "$spinners"); do
  sha256sum /dev/zero &
  pids+=($!)
  spinner_stats+=("/proc/$!/stat")
done

# The whole machine's CPU time, the time stolen from it and its idle time: "<all> <steal>
# <idle>" in ticks.
machine_ticks() {
  awk '$1 == "cpu" { all = 0; for (i = 2; i <= 9; i++) all += $i; print all, $9, $5 + $6; exit }' /proc/stat
}
# The CPU time (user + system) in ticks of the processes or threads whose stat files are given;
# those gone count 0.
cpu_ticks() {
  local ticks
  ticks=$(awk '{ sub(/.*\) /, ""); sum += $12 + $13 } END { print sum + 0 }' "$@" 2>/dev/null)
  echo "${ticks:-0}"
}
# Our server's thread, named by HttpServer.
http_thread=$(grep -lx folvia.http /proc/"$driver_pid"/task/*/comm 2>/dev/null | head -1 | sed 's|/comm$|/stat|')
minidlna_pid=$(cat "$work/minidlna.pid" 2>/dev/null || echo "${pids[0]}")
tick=$(getconf CLK_TCK)

# The requests our server answered on its own thread so far, asked of the driver; sets
# `rested` when it came to rest since the last question.
quick_answers() {
  local key value
  echo count >&4
  while read -r -t 10 key value <&3; do
    case $key in
      quick) echo "$value"; return ;;
      rested) echo rested >"$work/rested" ;;
    esac
  done
  echo 0
}

# A time as wrk writes it ("812.00us", "3.41ms", "1.07s") in milliseconds.
millis() {
  awk -v t="$1" 'BEGIN { if (t ~ /us$/) t = t / 1000; else if (t ~ /ms$/) t = t + 0; else if (t ~ /s$/) t = t * 1000; printf "%.2f", t }'
}

# MiniDLNA's control URL is not ours: it gets a copy of the requests posting to its own.
sed 's|/control/ContentDirectory|/ctl/ContentDir|' "$here/wrk-load.lua" >"$work/minidlna-load.lua"

# One load on one server: "requests/s p50 p99 requests wrk's CPU seconds" (milliseconds), with
# any errors on stderr.
measure() {
  local url=$1 script=$2
  shift 2
  local out bad TIMEFORMAT='%U %S'
  { time wrk -t2 -c8 -d"${duration:-$seconds}s" --latency -s "$script" "$url" -- "$@" >"$work/wrk.out"; } 2>"$work/wrk.time"
  out=$(<"$work/wrk.out")
  bad=$(awk '/Non-2xx|Socket errors/' <<<"$out")
  [ -z "$bad" ] || echo "  $url: $bad" >&2
  echo "$(awk '/^Requests\/sec/ {printf "%.0f", $2}' <<<"$out") $(millis "$(awk '$1 == "50%" {print $2}' <<<"$out")")" \
    "$(millis "$(awk '$1 == "99%" {print $2}' <<<"$out")")" "$(awk '/requests in/ {print $1}' <<<"$out")" \
    "$(awk 'END { print $1 + $2 }' "$work/wrk.time")"
}

# measure, followed by what else happened meanwhile: "<steal %> <CPU % of the process>
# <CPU % of the thread> <CPU % of all else>", the process and thread given by their stat files.
measure_with() {
  local process=$1 thread=$2
  shift 2
  local machine process_ticks thread_ticks spinner_ticks started result
  read -r -a machine <<<"$(machine_ticks)"
  process_ticks=$(cpu_ticks "$process")
  thread_ticks=$(cpu_ticks "$thread")
  spinner_ticks=$(cpu_ticks "${spinner_stats[@]}" /dev/null)
  started=$(date +%s%N)
  result=$(measure "$@")
  local elapsed=$(($(date +%s%N) - started)) now
  read -r -a now <<<"$(machine_ticks)"
  read -r -a measured <<<"$result"
  echo "$result" "$(awk -v all=$((now[0] - machine[0])) -v steal=$((now[1] - machine[1])) -v idle=$((now[2] - machine[2])) \
    -v p=$(($(cpu_ticks "$process") - process_ticks)) -v t=$(($(cpu_ticks "$thread") - thread_ticks)) \
    -v spin=$(($(cpu_ticks "${spinner_stats[@]}" /dev/null) - spinner_ticks)) -v wrk="${measured[4]}" \
    -v ns="$elapsed" -v hz="$tick" 'BEGIN {
      s = ns / 1e9 * hz
      other = all - idle - p - spin - wrk * hz
      printf "%.1f %.0f %.0f %.0f", (all > 0 ? 100 * steal / all : 0), 100 * p / s, 100 * t / s, (other > 0 ? 100 * other / s : 0) }')"
}

compare() {
  local name=$1 ours theirs quick_before quick_after
  shift
  local -n theirs_args=$1 ours_args=$2
  quick_before=$(quick_answers)
  theirs=$(measure_with "/proc/$minidlna_pid/stat" /dev/null "$minidlna" "$work/minidlna-load.lua" "${theirs_args[@]}")
  ours=$(measure_with "/proc/$driver_pid/stat" "$http_thread" "$folvia" "$here/wrk-load.lua" "${ours_args[@]}")
  quick_after=$(quick_answers)
  read -r t_rate t_p50 t_p99 _ _ t_steal t_cpu _ t_other <<<"$theirs"
  read -r o_rate o_p50 o_p99 o_requests _ o_steal o_cpu o_thread o_other <<<"$ours"
  printf '%-22s %8s %7s %7s | %8s %7s %7s | %-14s | %4s %4s | %4s %4s (%3s) | %4s %4s | %3s%%%s\n' "$name" "$t_rate" "$t_p50" \
    "$t_p99" "$o_rate" "$o_p50" "$o_p99" "$(cut -d' ' -f1-3 /proc/loadavg)" "$t_steal" "$o_steal" "$t_cpu" "$o_cpu" "$o_thread" \
    "$t_other" "$o_other" "$(((quick_after - quick_before) * 100 / (o_requests > 0 ? o_requests : 1)))" \
    "$([ ! -e "$work/rested" ] || { rm "$work/rested"; echo ' rested'; })"
  [ "$name" != "page of 5,000" ] ||
    awk -v t="$t_p50" -v o="$o_p50" 'BEGIN { printf "%-22s %24.1f | %24.1f | us per item (p50 / 5,000)\n", "", t / 5, o / 5 }'
}

metadata_theirs=(metadata-of "$work/minidlna-song-ids")
metadata_ours=(metadata-of "$work/folvia-ids")
browse_theirs=(browse "$minidlna_songs" "$minidlna_container")
browse_ours=(browse "$folvia_songs" songs)
page_theirs=(page 5000 "$minidlna_container")
page_ours=(page 5000 songs)

# A second of each load on each server first, so that what either keeps to answer (lists, the
# database's cache) is made before measuring, as a player browses to the songs before asking
# for one of them.
loads=${FOLVIA_COMPARE_LOADS:-metadata browse page}
for load in browse page metadata; do
  theirs_args="${load}_theirs[@]"
  ours_args="${load}_ours[@]"
  duration=1 measure "$minidlna" "$work/minidlna-load.lua" "${!theirs_args}" >/dev/null
  duration=1 measure "$folvia" "$here/wrk-load.lua" "${!ours_args}" >/dev/null
done

echo "songs: MiniDLNA $minidlna_songs (all music: $minidlna_container), ours $folvia_songs; $seconds s per load, wrk -t2 -c8;" \
  "$spinners spinner(s) beside; $(nproc) CPUs"
for run in $(seq "$runs"); do
  echo "run $run"
  printf '%-22s %8s %7s %7s | %8s %7s %7s | %-14s | %-9s | %-16s | %-9s | %s\n' "" "MiniDLNA" "p50 ms" "p99 ms" "ours" \
    "p50 ms" "p99 ms" "load average" "steal %" "CPU % (thread)" "others %" "quick"
  [[ " $loads " != *" metadata "* ]] || compare "BrowseMetadata" metadata_theirs metadata_ours
  [[ " $loads " != *" browse "* ]] || compare "Browse 50, random" browse_theirs browse_ours
  [[ " $loads " != *" page "* ]] || compare "page of 5,000" page_theirs page_ours
done
