#!/usr/bin/env bash
# Hostile neighbours against a real phone: folvia-link-host in one network namespace, the
# folvia-phone stand-in and the hostile peers of hostile.py in the other.
#   scripts/netns-run.sh bash bench/link/hostile/neighbours.sh HOST_TOOL PHONE_TOOL [PHASE...]
# Phases (all when none is named):
#   crowd    40 addresses hold PER (FOLVIA_CROWD_PER, 4) silent connections each to the paired
#            port, reopening each as soon as it is closed; meanwhile the phone connects 20 times.
#            With FOLVIA_CROWD_STALL=1 each connection begins a TLS handshake and stops there.
#   stranger a stranger sends a pairRequest and then nothing, again as soon as its connection
#            ends, for MINUTES (FOLVIA_STRANGER_MINUTES, 12); the phone tries to pair every 10 s
#   bigfile  a paired phone lists a song of 1,000 bytes, and when a sync asks for it announces
#            2^62 bytes and sends chunks for SECONDS (FOLVIA_BIGFILE_SECONDS, 25); the music
#            folder's size is sampled meanwhile
set -euo pipefail
host_tool=$(realpath "$1")
phone_tool=$(realpath "$2")
shift 2
phases=${*:-crowd stranger bigfile}
here=$(dirname "$(realpath "$0")")
: "${FOLVIA_NETNS_PEER:?run this under scripts/netns-run.sh}"
per=${FOLVIA_CROWD_PER:-4}
minutes=${FOLVIA_STRANGER_MINUTES:-12}
big_seconds=${FOLVIA_BIGFILE_SECONDS:-25}
work=$(mktemp -d)
peer() { ip netns exec "$FOLVIA_NETNS_PEER" "$@"; }
for i in $(seq 10 49); do peer ip addr add "198.18.0.$i/24" dev eth0; done
peer ip addr add 198.18.0.60/24 dev eth0
crowd=$(seq -f "198.18.0.%g" 10 49)
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }

. "$here/host.sh"
computer=6BA7B810-9DAD-11D1-80B4-00C04FD430C8

# The real phone, already paired: it holds the host's key for its phone ID.
mkdir -p "$work/phone"
python3 - "$work/phone/phone.json" "$computer" "$key" <<'EOF'
import base64, json, sys
json.dump({"phoneID": "Hostile-ID", "model": "iPhone17,1",
           "keys": {sys.argv[2]: base64.b64encode(bytes.fromhex(sys.argv[3])).decode()}}, open(sys.argv[1], "w"))
EOF

# One connection of the phone: the seconds until it is welcomed, or "kept out" after 10 s.
connect_once() {
  peer "$phone_tool" --folder "$work/phone" connect "$FOLVIA_NETNS_ADDR" "$paired" >"$work/conn" 2>&1 &
  local pid=$! start
  start=$(now)
  for _ in $(seq 100); do
    grep -q '^Connected' "$work/conn" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^Connected' "$work/conn"; then since "$start"; else echo "kept out"; fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for phase in $phases; do
  case $phase in
  crowd)
    how=hold
    [ "${FOLVIA_CROWD_STALL:-0}" = 1 ] && how=stall
    echo "== 40 addresses × $per connections to the paired port ($how), reopened as they close; the phone connects 20 times"
    peer python3 "$here/hostile.py" "$how" "$FOLVIA_NETNS_ADDR" "$paired" "$per" 70 $crowd >"$work/hold" &
    holder=$!
    sleep 3
    : >"$work/times"
    for i in $(seq 20); do
      r=$(connect_once)
      echo "  attempt $i: $r"
      echo "$r" >>"$work/times"
      sleep 0.5
    done
    python3 - "$work/times" <<'EOF'
import statistics, sys
times = [line.strip() for line in open(sys.argv[1])]
welcomed = sorted(float(t) for t in times if t != "kept out")
print("phone connected %d times of %d" % (len(welcomed), len(times)), end="")
if welcomed:
    print("; seconds from start to welcome (process start included): median %.2f, slowest %.2f"
          % (statistics.median(welcomed), welcomed[-1]), end="")
print()
EOF
    wait "$holder"
    cat "$work/hold"
    grep -E 'VmRSS|Threads' "/proc/$host/status" | tr '\n' ' '
    echo
    ;;
  stranger)
    echo "== a stranger idling on the pairing port for $minutes minutes; the phone tries to pair every 10 s"
    echo accept >&3
    peer python3 "$here/hostile.py" pairidle "$FOLVIA_NETNS_ADDR" "$pairing" $((minutes * 60)) 198.18.0.60 >"$work/stranger" &
    stranger=$!
    start=$(now)
    mkdir -p "$work/pairer"
    echo '{"phoneID": "Pairer-ID", "model": "iPhone16,1", "keys": {}}' >"$work/pairer/phone.json"
    : >"$work/attempts"
    while kill -0 "$stranger" 2>/dev/null; do
      t=$(since "$start")
      if peer timeout 20 "$phone_tool" --folder "$work/pairer" pair "$FOLVIA_NETNS_ADDR" "$pairing" 2>&1 | grep -q '^Paired'; then
        echo "paired $t" >>"$work/attempts"
      else
        echo "declined $t" >>"$work/attempts"
      fi
      sleep 10
    done
    wait "$stranger"
    tail -1 "$work/stranger"
    python3 - "$work/attempts" "$work/stranger" <<'EOF'
import sys
attempts = [line.split() for line in open(sys.argv[1])]
held = [tuple(map(float, line.split()[1:])) for line in open(sys.argv[2]) if line.startswith("held")]
paired = sum(1 for a in attempts if a[0] == "paired")
print("phone paired %d times of %d tries" % (paired, len(attempts)))
# The longest the phone was kept from pairing: from a declined try to the next try that paired.
longest, first = 0.0, None
for kind, t in attempts:
    if kind == "declined" and first is None:
        first = float(t)
    elif kind == "paired" and first is not None:
        longest, first = max(longest, float(t) - first), None
if first is not None:
    longest = max(longest, float(attempts[-1][1]) - first)
print("longest the phone was kept from pairing: %.0f s (between tries 10 s apart)" % longest)
print("stranger's sessions: %d, each held %.1f s at most; held from: %s" % (
    len(held), max((b - a for a, b in held), default=0), ", ".join("%.0f s" % a for a, _ in held)))
EOF
    ;;
  bigfile)
    echo "== a paired phone announces 2^62 bytes for a song it listed as 1,000 bytes, during a sync"
    peer python3 "$here/hostile.py" bigfile "$FOLVIA_NETNS_ADDR" "$paired" Hostile-ID "$key" "$big_seconds" >"$work/big" &
    big=$!
    until grep -q '^report 1 ' "$work/out" || ! kill -0 "$big" 2>/dev/null; do sleep 0.2; done
    echo sync >&3
    max=0
    while kill -0 "$big" 2>/dev/null; do
      size=$(du -sb "$work/lib/Music" | cut -f1)
      [ "$size" -gt "$max" ] && max=$size
      sleep 0.2
    done
    wait "$big"
    cat "$work/big"
    grep -E '^stage|^synced' "$work/out" | sed 's/^/host: /'
    echo "most bytes in the music folder during the transfer: $max; after: $(du -sb "$work/lib/Music" | cut -f1)"
    ;;
  esac
done

echo quit >&3
wait "$host"
grep '^stall' "$work/out"
rm -rf "$work"
