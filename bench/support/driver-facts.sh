# Sourced by the media server's benchmark scripts: reads what the bench driver says about itself
# ("<key> <value>" lines, up to "ready") from descriptor 3 into the array `facts`, and stops the
# script when the driver named no port.
read_driver_facts() {
  declare -gA facts
  while read -r key rest <&3; do
    [ "$key" = ready ] && break
    facts[$key]=$rest
  done
  [ -n "${facts[port]:-}" ] || { echo "$1: the driver did not start" >&2; exit 1; }
}
