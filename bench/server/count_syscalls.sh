#!/usr/bin/env bash
# What one small keep-alive request costs the real daemon, counted rather
# than timed, so that the figures hold on a busy machine: signed requests for
# one 4 KiB file on 64 keep-alive connections (wrk), and per request
#   - the system calls of every daemon thread (strace -c -f, a separate run,
#     as tracing slows the daemon down);
#   - the daemon's CPU time (user + system, from /proc);
#   - the instructions it retired, when perf can count them here.
#
#   bench/server/count_syscalls.sh [--duration S] [--out FILE] [--server BIN]
#
# With PROFILE=FILE in the environment, one more load run is sampled with
# perf (cpu-clock, call graphs) into FILE, for perf report, and the report
# says where the CPU per request goes (bench/server/split_profile.py). With CALLGRIND=1
# (or CALLGRIND=FILE, which keeps the counts for callgrind_annotate), a
# second daemon runs under valgrind's callgrind and its instructions per
# request are counted over a short load after a warm-up: slow, but the one
# figure that does not move with the machine's load.
#
# Loopback only; every load step is bounded by wrk's duration and timeout(1);
# the daemon started here is stopped by its PID.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/harness.sh
source bench/server/signed_daemon.sh
bench_options syscalls "$@"

cmake --preset release >/dev/null
cmake --build --preset release --target TarvoLibraryServer tarvo-player -j2 >/dev/null
server_bin=${server_bin:-build/release/bin/TarvoLibraryServer}

bench_scratch
data=$scratch/www
mkdir -p "$data/small"
head -c 4096 /dev/urandom > "$data/small/s0000.mp3"
signed_daemon_start "$server_bin" "$data"
url=http://127.0.0.1:$port/Bench/small/s0000.mp3
header=$(signed_header /small/s0000.mp3)

# Requests wrk completed: the "N requests in" line of its report.
load() {
  timeout $((duration + 10)) wrk -t 2 -c 64 -d "${duration}s" -H "$header" "$url" |
    sed -nE 's/^ *([0-9]+) requests in.*/\1/p'
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }

load >/dev/null # warm-up: connections, caches, buffers

ticks_before=$(cpu_ticks)
requests=$(load)
ticks=$(( $(cpu_ticks) - ticks_before ))
cpu_us=$(python3 -c "import os,sys; print(round(int(sys.argv[1]) / os.sysconf('SC_CLK_TCK') * 1e6 / int(sys.argv[2]), 1))" "$ticks" "$requests")

instructions="-"
if perf stat -x, -e instructions -p "$server_pid" -o "$scratch/perf" -- sleep 0.1 2>/dev/null &&
    grep -q '^[0-9]' "$scratch/perf"; then
  timeout $((duration + 10)) perf stat -x, -e instructions -p "$server_pid" -o "$scratch/perf" \
    -- sleep "$((duration + 1))" &
  perf_pid=$!
  perf_requests=$(load)
  wait "$perf_pid" || true
  instructions=$(awk -F, -v n="$perf_requests" '/instructions/ {printf "%d", $1 / n}' "$scratch/perf")
fi

timeout $((duration + 10)) strace -c -f -q -p "$server_pid" -o "$scratch/strace" &
strace_pid=$!
sleep 1
traced_requests=$(load)
kill -INT "$strace_pid"
wait "$strace_pid" || true
# strace -c: "% time, seconds, usecs/call, calls, [errors,] syscall".
per_call=$(awk -v n="$traced_requests" '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" {
    printf "%-16s %6.2f\n", $NF, $4 / n }' "$scratch/strace" | sort -k2 -nr | awk '$2 >= 0.01')
total=$(awk -v n="$traced_requests" '$NF == "total" { printf "%.2f", $4 / n }' "$scratch/strace")

profile_split=""
if [[ -n ${PROFILE:-} ]]; then
  timeout $((duration + 10)) perf record -q -e cpu-clock -g -p "$server_pid" -o "$PROFILE" \
    -- sleep "$((duration + 1))" 2>/dev/null &
  perf_pid=$!
  load >/dev/null
  wait "$perf_pid" || true
  profile_split=$(bench/server/split_profile.py "$PROFILE" "$cpu_us")
fi

if [[ -n ${CALLGRIND:-} ]]; then
  kill -TERM "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  signed_daemon_start "$server_bin" "$data" valgrind -q --tool=callgrind \
    "--callgrind-out-file=$scratch/callgrind.%p"
  url=http://127.0.0.1:$port/Bench/small/s0000.mp3
  timeout 60 wrk -t 1 -c 8 -d 5s -H "$header" "$url" >/dev/null
  callgrind_control -z "$server_pid" >/dev/null
  vg_requests=$(timeout $((duration + 30)) wrk -t 1 -c 8 -d "${duration}s" -H "$header" "$url" |
    sed -nE 's/^ *([0-9]+) requests in.*/\1/p')
  callgrind_control -d "$server_pid" >/dev/null
  instructions=$(cat "$scratch"/callgrind.*.[0-9]* 2>/dev/null |
    awk -v n="$vg_requests" '/^summary:/ { s += $2 } END { if (n > 0) printf "%d", s / n }')
  echo "callgrind: $vg_requests requests on 8 connections" >&2
  if [[ $CALLGRIND != 1 ]]; then
    cat "$scratch"/callgrind.*.[0-9]* > "$CALLGRIND"
  fi
fi

{
  echo "## count_syscalls $(date -u +%Y-%m-%dT%H:%M:%SZ) ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
  echo
  echo "| daemon | requests (untraced) | CPU µs/request | instructions/request | system calls/request (traced, $traced_requests requests) |"
  echo "|---|---|---|---|---|"
  echo "| $server_bin | $requests | $cpu_us | $instructions | $total |"
  echo
  echo "System calls per request, by call:"
  echo
  echo '```'
  echo "$per_call"
  echo '```'
  if [[ -n $profile_split ]]; then
    echo
    echo "Where the CPU goes: the shares of the sampled run, times the CPU per request of the untraced one (sampling itself makes a request dearer):"
    echo
    echo "$profile_split"
  fi
} | tee "$out"
