#!/usr/bin/env bash
# The real daemon, every request signed, beside nginx and lighttpd on the
# same files: the shared HTTP harness's data set becomes the share "Bench"
# under a temporary system root, and each path the harness requests gets its
# "Authorization: Hash ..." header from tarvo-player.
#   a    one 256 MiB file, MB/s
#   b1   4 KiB requests per second on 1 keep-alive connection
#   b64  the same on 64 connections, with server CPU per request and peak RSS
#   c    single-range requests per second
#   f    the listing of a folder of 20,000 entries (nginx: its autoindex page)
#
#   bench/server/run_signed_bench.sh [--duration S] [--out FILE] [--data DIR]
#                                    [--server BIN]
#
# BENCH_TESTS and BENCH_ANCHORS narrow the run (say BENCH_TESTS=c,f
# BENCH_ANCHORS=nginx-nosf512k) while working on one step.
#
# --server runs another build of the daemon (say, one from before a change)
# in place of build/release/bin/TarvoLibraryServer.
#
# Needs the bench packages (scripts/bootstrap --bench) and the harness at
# ../shared/bench/http_bench.sh, or HTTP_BENCH_HARNESS. Loopback only; every
# load step is bounded; the daemon started here is stopped by its PID.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/harness.sh
source bench/server/signed_daemon.sh
bench_options signed-bench "$@"

scripts/bootstrap --bench
cmake --preset release >/dev/null
cmake --build --preset release --target TarvoLibraryServer tarvo-player -j2 >/dev/null
server_bin=${server_bin:-build/release/bin/TarvoLibraryServer}

bench_scratch

[[ -n $data ]] || data="$scratch/www"
bash "$harness" --make-data "$data" >&2

signed_daemon_start "$server_bin" "$data"

bash "$harness" --target "tarvo-signed=http://127.0.0.1:$port/Bench,header=$scratch/headers,pid=$server_pid" \
  --anchors "${BENCH_ANCHORS:-nginx-sf,nginx-nosf512k,lighttpd}" \
  --tests "${BENCH_TESTS:-a,b1,b64,c,f}" \
  --duration "$duration" --runs-a 3 --data "$data" --out "$out"
