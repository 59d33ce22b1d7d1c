# Sourced by the scripts here: starts folvia-link-host ($host_tool) on this namespace's address
# with its library in $work/lib, its standard input on descriptor 3 and its lines in $work/out,
# and sets host (its process), pid, pairing, paired and key from its first line.
mkfifo "$work/in"
"$host_tool" "$work/lib" "$FOLVIA_NETNS_ADDR" <"$work/in" >"$work/out" 2>"$work/err" &
host=$!
exec 3>"$work/in"
until head -1 "$work/out" | grep -q pid; do sleep 0.2; done
info=$(head -1 "$work/out")
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$info" "$1"; }
pid=$(field pid)
pairing=$(field pairingPort)
paired=$(field pairedPort)
key=$(field key)
