#!/usr/bin/env bash
# The whole app's memory over a library of 100,000 songs with its media server on: RSS once it
# has started, after eight players have browsed it for a while, and at rest once the server has
# let go of what it kept for them (five minutes after the last connection); with how that memory
# divides between the heap, other anonymous memory and mapped files. With --heaptrack the app
# runs under heaptrack, whose file is kept in the library folder for `heaptrack_print`.
#
#   bench/app/memory-at-rest.sh [build folder] [library folder] [--heaptrack]
#
# FOLVIA_MEMORY_VISITS (default 1): how many times the players come, each followed by a rest.
#
# The library folder holds support/library.sqlite as app_startup_bench makes it (it is made
# there when missing). The app runs on a network namespace of its own (scripts/netns-run.sh),
# removed afterwards; it needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
library=${2:-/tmp/folvia-memory-library}
heaptrack=${3:-}

if [ -z "${FOLVIA_NETNS:-}" ]; then
  [ -z "${FOLVIA_NETNS_SKIP:-}" ] || { echo "memory-at-rest: $FOLVIA_NETNS_SKIP" >&2; exit 1; }
  if [ ! -f "$library/support/library.sqlite" ]; then
    mkdir -p "$library"
    QT_QPA_PLATFORM=offscreen "$build/bench/app/app_startup_bench" "$library" >/dev/null
  fi
  exec "$root/scripts/netns-run.sh" "$0" "$build" "$library" "$heaptrack"
fi

# shellcheck source=../support/scratch.sh
. "$root/bench/support/scratch.sh"
home=$scratch

mkdir -p "$home/data/Folvia" "$home/config" "$home/cache" "$home/Music"
cp "$library/support/library.sqlite" "$home/data/Folvia/"
sqlite3 "$home/data/Folvia/library.sqlite" "INSERT OR REPLACE INTO meta (key, value) VALUES ('dlnaEnabled', '1')"
songs=$(sqlite3 "$home/data/Folvia/library.sqlite" "SELECT count(*) FROM tracks")
run=("$build/src/app/folvia")
[ "$heaptrack" != --heaptrack ] || run=(heaptrack -o "$library/folvia-heaptrack" "${run[@]}")
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  QT_QPA_PLATFORM=offscreen "${run[@]}" >"$home/log" 2>&1 &
pid=$!
app=$pid
# Under heaptrack the app is heaptrack's child.
for _ in $(seq 100); do
  child=$(pgrep -P "$pid" -x folvia || true)
  [ "$heaptrack" != --heaptrack ] || [ -z "$child" ] || { app=$child; break; }
  [ "$heaptrack" = --heaptrack ] || break
  sleep 0.1
done

port=
for _ in $(seq 600); do
  port=$(ss -ltnpH "( sport > :1024 )" 2>/dev/null | awk -v p="pid=$app," 'index($0, p) { split($4, a, ":"); print a[length(a)]; exit }')
  [ -n "$port" ] && curl -sf -o /dev/null "http://198.18.0.1:$port/description.xml" 2>/dev/null && break
  port=
  sleep 0.1
done
[ -n "$port" ] || { echo "memory-at-rest: the media server did not start" >&2; cat "$home/log" >&2; exit 1; }
url="http://198.18.0.1:$port"

state() {
  awk -v what="$1" '/^VmRSS/ { rss = $2 } END { printf "%s: rss %d KiB", what, rss }' "/proc/$app/status"
  # Heap (the main arena), other anonymous memory (thread arenas, stacks, caches) and files.
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 } /^Rss:/ {
         if (name == "[heap]") heap += $2; else if (name == "" || name ~ /^\[/) anon += $2; else file += $2 }
       END { printf " (heap %d, other anonymous %d, mapped files %d)", heap, anon, file }' "/proc/$app/smaps"
  echo ", load $(cut -d' ' -f1-3 /proc/loadavg)"
}

browse() {
  curl -sf "$url/control/ContentDirectory" -H 'Content-Type: text/xml; charset="utf-8"' \
    -H 'SOAPACTION: "urn:schemas-upnp-org:service:ContentDirectory:1#Browse"' --data-binary @- <<XML
<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1"><ObjectID>$1</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>$2</StartingIndex><RequestedCount>$3</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>
XML
}

echo "songs $songs"
sleep 20
state "started, 20 s after the server answered"
browse songs 0 1 | grep -q "<TotalMatches>$songs</TotalMatches>" || { echo "memory-at-rest: Browse did not list $songs songs" >&2; exit 1; }
# Eight players page through every song and the albums, 5,000 at a time, for 30 s; then nobody,
# until the server rests. FOLVIA_MEMORY_VISITS=2 has them come back once it has: the second
# visit shows what the server holds after its first rest.
for visit in $(seq "${FOLVIA_MEMORY_VISITS:-1}"); do
  end=$((SECONDS + 30))
  for player in $(seq 8); do
    (while [ $SECONDS -lt $end ]; do
       browse songs $(( (RANDOM * 32768 + RANDOM) % songs )) 5000 >/dev/null
       browse albums $((RANDOM % 100)) 50 >/dev/null || true
     done) &
  done
  wait $(jobs -p | grep -v "^$pid$") 2>/dev/null || true
  state "after eight players browsed for 30 s (visit $visit)"
  sleep 320
  state "at rest, 5 min 20 s after the last request (visit $visit)"
done
# Under heaptrack the app is killed where it rests, so that what the trace shows still allocated
# at its end ("leaked") is what the app holds at rest, not what quitting left.
if [ "$heaptrack" = --heaptrack ]; then kill -KILL "$app"; else kill -TERM "$app"; fi
wait "$pid" || true
pid=
