# Sourced by the benchmark scripts: a scratch folder in $scratch, removed at exit, and the process
# whose id the script puts in $pid, ended and waited for at exit.
scratch=$(mktemp -d)
pid=
finish() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  rm -rf "$scratch"
}
trap finish EXIT
