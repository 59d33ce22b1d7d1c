#!/usr/bin/env bash
# Runs a command inside a network namespace of its own, so that a test may send multicast and
# listen on a real (virtual) interface without ever reaching the machine's network.
#
# Two namespaces joined by a veth pair: the command runs in the first ("eth0" 198.18.0.1/24), and
# its clients run in the second with `ip netns exec "$FOLVIA_NETNS_PEER" …` ("eth0" 198.18.0.2/24).
# The interfaces are named eth0 inside so that code which skips virtual interfaces by name treats
# them as the real network they stand for. Both namespaces go when the command ends.
#
# Without the rights to make namespaces, the command runs as it is with FOLVIA_NETNS_SKIP saying
# why, and the tests that need a namespace skip with that reason.
set -uo pipefail

skip() {
  FOLVIA_NETNS_SKIP="$1" exec env -u FOLVIA_NETNS "${@:2}"
}

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root (run the tests as root, as CI does)" "$@"
command -v ip >/dev/null || skip "the ip tool (iproute2) is missing" "$@"

tag=fv$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
ns=${tag}a
peer=${tag}b
cleanup() {
  ip netns del "$ns" 2>/dev/null
  ip netns del "$peer" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

made=$(
  {
    ip netns add "$ns" && ip netns add "$peer" &&
      ip link add "${tag}x" type veth peer name "${tag}y" &&
      ip link set "${tag}x" netns "$ns" && ip link set "${tag}y" netns "$peer" &&
      ip -n "$ns" link set "${tag}x" name eth0 && ip -n "$peer" link set "${tag}y" name eth0 &&
      ip -n "$ns" addr add 198.18.0.1/24 dev eth0 && ip -n "$peer" addr add 198.18.0.2/24 dev eth0 &&
      ip -n "$ns" link set lo up && ip -n "$peer" link set lo up &&
      ip -n "$ns" link set eth0 up && ip -n "$peer" link set eth0 up &&
      ip -n "$ns" route add 224.0.0.0/4 dev eth0 && ip -n "$peer" route add 224.0.0.0/4 dev eth0
  } 2>&1
)
if [ $? -ne 0 ]; then
  cleanup
  skip "a network namespace couldn't be made: ${made//$'\n'/ }" "$@"
fi

ip netns exec "$ns" env -u FOLVIA_NETNS_SKIP FOLVIA_NETNS="$ns" FOLVIA_NETNS_PEER="$peer" \
  FOLVIA_NETNS_ADDR=198.18.0.1 FOLVIA_NETNS_PEER_ADDR=198.18.0.2 "$@"
