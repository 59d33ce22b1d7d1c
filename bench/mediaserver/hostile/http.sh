#!/usr/bin/env bash
# The hostile neighbours of hostile.py against the media server's HTTP port, the server (the
# bench driver over 20,000 made-up songs) in one network namespace and the neighbours in the
# other, with the server's memory around each and what a normal client (curl) gets meanwhile:
#   scripts/netns-run.sh bash bench/mediaserver/hostile/http.sh build/bench/bench/mediaserver/mediaserver_http_driver [load...]
# Neighbours: one connection pipelining a Browse and 6,885 BrowseMetadata in one write; one
# sending Browse pages for 20 s and reading nothing; 8 addresses x 32 silent connections with
# 8 more addresses x 32 trickling request heads; 8 addresses x 32 connections each sending a
# 4 MiB body all but its last byte. The loads (pipeline noread idle bodies, all by default) may be
# named, for a server that does not live through one of them.
set -euo pipefail
driver=$(realpath "$1")
loads=${*:2}
loads=" ${loads:-pipeline noread idle bodies} "
wanted() { [[ $loads == *" $1 "* ]]; }
here=$(dirname "$(realpath "$0")")
root=$(cd "$here/../../.." && pwd)
: "${FOLVIA_NETNS_PEER:?run this under scripts/netns-run.sh}"
peer() { ip netns exec "$FOLVIA_NETNS_PEER" "$@"; }
for i in $(seq 10 25); do peer ip addr add "198.18.0.$i/24" dev eth0; done
idle_from=$(seq -f "198.18.0.%g" 10 17)
trickle_from=$(seq -f "198.18.0.%g" 18 25)

. "$root/bench/support/scratch.sh"
mkfifo "$scratch/out" "$scratch/in"
"$driver" "$scratch/library" "$FOLVIA_NETNS_ADDR" <"$scratch/in" >"$scratch/out" 2>"$scratch/err" &
pid=$!
exec 4>"$scratch/in" 3<"$scratch/out"
. "$root/bench/support/driver-facts.sh"
read_driver_facts hostile
port=${facts[port]}
read -r song _ <<<"${facts[songs]}"
url="http://$FOLVIA_NETNS_ADDR:$port"

alive() { kill -0 "$pid" 2>/dev/null; }
state() {
  if alive; then
    awk -v what="$1" '/^VmRSS|^VmHWM/ { printf "%s %s %s  ", $1, $2, $3 } END { print "(" what ")" }' "/proc/$pid/status"
  else
    echo "server gone ($1)"
  fi
}
reset_peak() { echo 5 >"/proc/$pid/clear_refs"; }
# A player's visits meanwhile: COUNT fetches of the description, one after another, each
# given 5 s; prints how many were answered and the slowest.
client() {
  local ok=0 slowest=0 t
  for _ in $(seq "$1"); do
    if t=$(peer curl -sf -m 5 -o /dev/null -w '%{time_total}' "$url/description.xml"); then
      ok=$((ok + 1))
      slowest=$(awk -v a="$slowest" -v b="$t" 'BEGIN { print (b > a) ? b : a }')
    fi
  done
  echo "client: $ok/$1 answered, slowest ${slowest} s"
}

echo "== server at rest"; state rest; client 5

if wanted pipeline; then
  echo "== one connection: a Browse and 6,885 BrowseMetadata in one write"
  reset_peak
  peer python3 "$here/hostile.py" pipeline "$FOLVIA_NETNS_ADDR" "$port" 6885 "$song"
  state after
  if ! alive; then echo "the server died: $(tail -1 "$scratch/err")"; exit 0; fi
  client 5
fi

if wanted noread; then
  echo "== one connection asking 500 Browse pages a second for 20 s, reading nothing"
  reset_peak
  peer python3 "$here/hostile.py" noread "$FOLVIA_NETNS_ADDR" "$port" 20 500 &
  for s in 5 10 15 20; do sleep 5; state "$s s in"; done
  wait $!
  client 5
  state "after"
fi

if wanted idle; then
  echo "== 8 addresses x 32 silent connections and 8 x 32 trickling heads, 30 s"
  reset_peak
  peer python3 "$here/hostile.py" hold "$FOLVIA_NETNS_ADDR" "$port" 32 30 $idle_from &
  hold=$!
  sleep 2
  peer python3 "$here/hostile.py" trickle "$FOLVIA_NETNS_ADDR" "$port" 32 28 $trickle_from &
  trickle=$!
  sleep 2
  client 20
  state during
  wait $hold $trickle
  state after
fi

if wanted bodies; then
  echo "== 8 addresses x 32 connections each sending a 4 MiB body all but its last byte, 20 s"
  reset_peak
  peer python3 "$here/hostile.py" bodies "$FOLVIA_NETNS_ADDR" "$port" 32 20 $idle_from &
  bodies=$!
  for s in 5 10; do sleep 5; state "$s s in"; done
  client 5
  wait $bodies
  state after
fi
