# Sourced by the benchmark scripts that drive the shared HTTP harness.
#
#   bench_options NAME "$@"   reads --duration S, --out FILE, --data DIR and
#                             --server BIN into duration, out, data and
#                             server_bin, and finds the harness
#                             (../shared/bench/http_bench.sh or HTTP_BENCH_HARNESS)
#   bench_scratch             sets scratch=<new folder readable by the anchor
#                             servers' workers> and server_pid=""; at exit the
#                             server whose PID is in server_pid is stopped and
#                             the folder removed
bench_options() {
  bench_name=$1
  shift
  duration=5
  out="${TMPDIR:-/tmp}/tarvo-$bench_name-$(date +%Y%m%d-%H%M%S).md"
  data=""
  server_bin=""
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --duration) duration=$2; shift 2;;
      --out) out=$2; shift 2;;
      --data) data=$2; shift 2;;
      --server) server_bin=$2; shift 2;;
      *) echo "$bench_name: unknown option $1" >&2; exit 2;;
    esac
  done
  harness=${HTTP_BENCH_HARNESS:-../shared/bench/http_bench.sh}
  [[ -f $harness ]] || { echo "$bench_name: no harness at $harness" >&2; exit 1; }
}

bench_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-$bench_name.XXXXXX")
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
