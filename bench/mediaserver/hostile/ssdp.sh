#!/usr/bin/env bash
# Runs the hostile neighbours of neighbours.py against folvia-media-host, the host in one network
# namespace and the neighbours in the other, and prints what each drew:
#   scripts/netns-run.sh bash bench/mediaserver/hostile/ssdp.sh build/opt/bench/mediaserver/folvia-media-host
# Neighbours: 50,000 searches from one address; 1,000 from each of 50 addresses at once; a
# gssdp-discover looking for the server while one address floods; 20 subscriptions from each of 5
# addresses, then a real control point (curl, and GUPnP through tests/mediaserver/upnp_control_point.py)
# subscribing; then 20 from each of 55 more addresses, all renewed; the host's memory around them.
set -euo pipefail
host_tool=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
tests=$(realpath "$here/../../../tests/mediaserver")
: "${FOLVIA_NETNS_PEER:?run this under scripts/netns-run.sh}"
work=$(mktemp -d)
trap 'exec 3>&-; wait; rm -rf "$work"' EXIT
peer() { ip netns exec "$FOLVIA_NETNS_PEER" "$@"; }
for i in $(seq 10 69); do peer ip addr add "198.18.0.$i/24" dev eth0; done
server=$FOLVIA_NETNS_ADDR

mkfifo "$work/in"
"$host_tool" "$work/lib" <"$work/in" >"$work/out" 2>"$work/err" &
exec 3>"$work/in"
until grep -q pid "$work/out" 2>/dev/null; do sleep 0.2; done
info=$(head -1 "$work/out")
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$info" "$1"; }
pid=$(field pid)
port=$(field port)
uuid=$(field uuid)
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
posts() {
  local before
  before=$(grep -c '^posts' "$work/out" || true)
  echo count >&3
  until [ "$(grep -c '^posts' "$work/out" || true)" -gt "$before" ]; do sleep 0.1; done
  grep '^posts' "$work/out" | tail -1 | cut -d' ' -f2
}
neighbours() { peer python3 "$here/neighbours.py" "$@"; }

echo "== host at rest: RSS $(rss) KiB, main-thread posts $(posts)"

echo "== 50,000 searches for ssdp:all from one address (198.18.0.10)"
p0=$(posts)
neighbours flood "$server" 50000 198.18.0.10
echo "main-thread posts for it: $(($(posts) - p0))"

echo "== 1,000 searches from each of 50 addresses at once"
p0=$(posts)
crowd=()
for i in $(seq 10 59); do
  neighbours flood "$server" 1000 "198.18.0.$i" >"$work/crowd.$i" &
  crowd+=($!)
done
wait "${crowd[@]}"
python3 - "$work"/crowd.* <<'PY'
import json, sys
runs = [json.load(open(path)) for path in sys.argv[1:]]
sent = sum(r["sentBytes"] for r in runs); drawn = sum(r["replyBytes"] for r in runs)
print(json.dumps({"sources": len(runs), "sent": sum(r["sent"] for r in runs), "sentBytes": sent,
                  "replies": sum(r["replies"] for r in runs), "replyBytes": drawn, "ratio": round(drawn / max(1, sent), 3)}))
PY
echo "main-thread posts for it: $(($(posts) - p0))"

echo "== gssdp-discover (198.18.0.2) while 198.18.0.10 floods"
neighbours flood "$server" 400000 198.18.0.10 >"$work/flood.json" &
flooder=$!
sleep 1
start=$(date +%s.%N)
found=none
while read -r line; do
  if [[ $line == *"http://$server:$port/description.xml"* ]]; then
    found=$(echo "$(date +%s.%N) - $start" | bc)
    break
  fi
done < <(timeout 15 ip netns exec "$FOLVIA_NETNS_PEER" gssdp-discover -i eth0 -n 12 -t urn:schemas-upnp-org:device:MediaServer:1 2>&1)
echo "found after: $found s"
wait "$flooder"
echo "the flood: $(cat "$work/flood.json")"

echo "== 20 subscriptions from each of 5 addresses (198.18.0.10-14)"
before=$(rss)
NEIGHBOURS_SIDS=$work/sids5 neighbours subscribe "$server" "$port" 20 $(seq -f "198.18.0.%g" 10 14)
echo "a control point's SUBSCRIBE (curl from 198.18.0.2): $(peer curl -s -o /dev/null -w '%{http_code}' -X SUBSCRIBE \
  -H "CALLBACK: <http://198.18.0.2:9/>" -H 'NT: upnp:event' "http://$server:$port/event/ContentDirectory")"
echo "GUPnP control point (198.18.0.2), one event wanted: $(peer /usr/bin/python3 "$tests/upnp_control_point.py" eth0 "uuid:$uuid" 1 | tail -1)"

echo "== 20 subscriptions from each of 55 more addresses (198.18.0.15-69)"
NEIGHBOURS_SIDS=$work/sids55 neighbours subscribe "$server" "$port" 20 $(seq -f "198.18.0.%g" 15 69)
cat "$work/sids5" "$work/sids55" >"$work/sids"
granted=$(wc -l <"$work/sids")
after=$(rss)
echo "subscriptions granted to them: $granted; RSS $before -> $after KiB"
echo "all renewed: $(neighbours renew "$server" "$port" "$work/sids")"
echo "a control point's SUBSCRIBE now: $(peer curl -s -o /dev/null -w '%{http_code}' -X SUBSCRIBE \
  -H "CALLBACK: <http://198.18.0.2:9/>" -H 'NT: upnp:event' "http://$server:$port/event/ContentDirectory")"
echo "== host after: RSS $(rss) KiB"
echo quit >&3
