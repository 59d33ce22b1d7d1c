#!/usr/bin/env bash
# Runs the hostile peers of hostile.py against folvia-link-host, the host in one network
# namespace and the peers in the other, and prints the host's memory and threads around each:
#   scripts/netns-run.sh bash bench/link/hostile/run.sh build/release/bench/link/folvia-link-host
# Peers: 2,000 idle connections to the paired port from 50 addresses; a report of 200,000 songs
# sent by `openssl s_client` with the phone's key; one pairing frame announcing 64 MiB; a flood
# of 150 pairing attempts that show a prompt and leave.
set -euo pipefail
host_tool=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
: "${FOLVIA_NETNS_PEER:?run this under scripts/netns-run.sh}"
work=$(mktemp -d)
peer() { ip netns exec "$FOLVIA_NETNS_PEER" "$@"; }
for i in $(seq 10 59); do peer ip addr add "198.18.0.$i/24" dev eth0; done
sources=$(seq -f "198.18.0.%g" 10 59)

. "$here/host.sh"

state() {
  awk -v what="$1" '/^VmRSS|^VmHWM|^Threads/ { printf "%s %s %s  ", $1, $2, $3 } END { print "(" what ")" }' "/proc/$pid/status"
}
# The host's peak so far is its own: VmHWM can be reset by writing 5 to clear_refs.
reset_peak() { echo 5 >"/proc/$pid/clear_refs"; }

echo "== host at rest"; state rest

echo "== 2,000 idle connections to the paired port, from 50 addresses, held 20 s"
reset_peak
peer python3 "$here/hostile.py" idle "$FOLVIA_NETNS_ADDR" "$paired" 2000 20 $sources &
sleep 1; state "1 s in"; sleep 4; state "5 s in"; wait $!; state "after they close"; sleep 3; state "3 s later"

echo "== a pairing frame announcing 64 MiB"
reset_peak
peer python3 "$here/hostile.py" pairframe "$FOLVIA_NETNS_ADDR" "$pairing"; state "after"

echo "== a flood of 150 pairing attempts that leave their prompt"
reset_peak
peer python3 "$here/hostile.py" flood "$FOLVIA_NETNS_ADDR" "$pairing" 150; state "after"
echo "prompts shown: $(grep -c '^prompt' "$work/out" || true)"

echo "== a report of 200,000 songs through TLS with the phone's key"
python3 "$here/hostile.py" reportframes "$work/report.bin" 200000 Hostile-ID
reset_peak
start=$(date +%s.%N)
peer openssl s_client -quiet -ign_eof -connect "$FOLVIA_NETNS_ADDR:$paired" -tls1_2 \
  -cipher PSK-AES128-GCM-SHA256 -psk_identity Hostile-ID -psk "$key" <"$work/report.bin" >/dev/null 2>&1 &
client=$!
until grep -q '^report' "$work/out"; do sleep 0.2; done
echo "report listed after $(echo "$(date +%s.%N) - $start" | bc) s: $(grep '^report' "$work/out" | tail -1)"
state "listed"; sleep 3; state "3 s later"
kill $client 2>/dev/null || true; wait $client 2>/dev/null || true
sleep 2; state "phone gone"

echo quit >&3
wait "$host"
grep '^stall' "$work/out"
grep -c 'folvia.link' "$work/err" | sed 's/^/log lines: /'
rm -rf "$work"
