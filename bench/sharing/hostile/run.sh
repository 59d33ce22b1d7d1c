#!/usr/bin/env bash
# Runs the hostile speakers of speaker.py against folvia-sonos-probe, the probe in one network
# namespace and the speaker in the other, and prints what the probe saw with its peak memory:
#   scripts/netns-run.sh bash bench/sharing/hostile/run.sh build/opt/bench/sharing/folvia-sonos-probe
# FOLVIA_HOSTILE_MODES picks the speakers (speaker.py's modes, space-separated).
# A listener on the probe's own loopback (127.0.0.1:8080) stands for a third host that a
# speaker's redirects point at; it counts the connections it gets.
set -euo pipefail
probe=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
: "${FOLVIA_NETNS_PEER:?run this under scripts/netns-run.sh}"
work=$(mktemp -d)

python3 -u -c '
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8080)); s.listen(64)
print("ready", flush=True)
while True:
    c, _ = s.accept(); print("connection", flush=True); c.close()
' >"$work/third" &
third=$!
until grep -q ready "$work/third"; do sleep 0.1; done

for mode in ${FOLVIA_HOSTILE_MODES:-chunked-browse giant-browse chunked-state redirect-desc redirect-soap loop drip slow-pages}; do
  echo "== $mode"
  # Started without a shell between, so that $! is the speaker itself.
  ip netns exec "$FOLVIA_NETNS_PEER" python3 -u "$here/speaker.py" "$mode" "$FOLVIA_NETNS_PEER_ADDR" \
    "http://127.0.0.1:8080" >"$work/speaker" 2>&1 &
  speaker=$!
  until grep -aq ready "$work/speaker"; do
    kill -0 $speaker 2>/dev/null || { cat "$work/speaker"; exit 1; }
    sleep 0.1
  done
  args=("$FOLVIA_NETNS_PEER_ADDR")
  [ "$mode" = slow-pages ] && args+=(20)
  "$probe" "${args[@]}"
  kill $speaker 2>/dev/null || true; wait $speaker 2>/dev/null || true
  grep -a '^sent\|^action' "$work/speaker" | sort | uniq -c | sed 's/^/  speaker: /' || true
done
kill $third 2>/dev/null || true; wait $third 2>/dev/null || true
echo "== the third host had $(grep -c '^connection' "$work/third" || true) connection(s)"
rm -rf "$work"
