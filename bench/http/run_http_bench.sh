#!/usr/bin/env bash
# Serves the shared HTTP benchmark's data set with the base connection
# (http_bench_server, release build) and runs the harness against it beside
# nginx and lighttpd on the same files, on loopback only:
#   a    one 256 MiB file, MB/s
#   b1   4 KiB requests per second on 1 keep-alive connection
#   b64  the same on 64 connections, with server CPU per request and peak RSS
#   c    single-range requests per second
# plus the idle server's CPU use before and after the load.
#
#   bench/http/run_http_bench.sh [--duration S] [--out FILE] [--data DIR]
#
# Needs the bench packages (scripts/bootstrap --bench) and the harness at
# ../shared/bench/http_bench.sh, or HTTP_BENCH_HARNESS. Every load step is
# bounded; the servers started here are stopped by their PID.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/harness.sh
bench_options http-bench "$@"
idle_seconds=5

scripts/bootstrap --bench
cmake --preset release >/dev/null
cmake --build --preset release --target http_bench_server -j2 >/dev/null

bench_scratch

[[ -n $data ]] || data="$scratch/www"
bash "$harness" --make-data "$data" >&2

build/release/bin/http_bench_server "$data" 0 > "$scratch/port" &
server_pid=$!
for _ in $(seq 1 100); do
  [[ -s $scratch/port ]] && break
  sleep 0.1
done
port=$(head -1 "$scratch/port")
[[ -n $port ]] || { echo "run_http_bench: the server did not start" >&2; exit 1; }

# CPU seconds the server spends while nobody talks to it.
idle_cpu() {
  local hz t0 t1
  hz=$(getconf CLK_TCK)
  t0=$(awk '{print $14+$15}' "/proc/$server_pid/stat")
  sleep "$idle_seconds"
  t1=$(awk '{print $14+$15}' "/proc/$server_pid/stat")
  awk -v t=$((t1 - t0)) -v hz="$hz" -v s="$idle_seconds" 'BEGIN{printf "%.3f", t / hz / s * 100}'
}

idle_before=$(idle_cpu)
bash "$harness" --target "tarvo=http://127.0.0.1:$port,pid=$server_pid" \
  --anchors nginx-sf,nginx-nosf512k,lighttpd --tests ceil,a,b1,b64,c \
  --duration "$duration" --runs-a 3 --data "$data" --out "$out"
idle_after=$(idle_cpu)
rss_after=$(awk '/^VmRSS/{printf "%.1f", $2/1024}' "/proc/$server_pid/status")
{
  echo
  echo "tarvo idle CPU over ${idle_seconds}s: ${idle_before}% before the load, ${idle_after}% after; RSS after the load ${rss_after} MiB"
} | tee -a "$out"
