# Sourced by the benchmark scripts: a scratch folder readable by the anchor
# servers' workers, and at exit the server started by the script (its PID in
# server_pid) stopped and the folder removed.
#   bench_scratch NAME    sets scratch=<new folder>, server_pid=""
bench_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  chmod 755 "$scratch"
  server_pid=""
  trap bench_cleanup EXIT
}

bench_cleanup() {
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
