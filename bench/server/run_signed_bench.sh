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
#
# Needs the bench packages (scripts/bootstrap --bench) and the harness at
# ../shared/bench/http_bench.sh, or HTTP_BENCH_HARNESS. Loopback only; every
# load step is bounded; the daemon started here is stopped by its PID.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/harness.sh
bench_options signed-bench "$@"

scripts/bootstrap --bench
cmake --preset release >/dev/null
cmake --build --preset release --target TarvoLibraryServer tarvo-player -j2 >/dev/null
bin=build/release/bin

bench_scratch

[[ -n $data ]] || data="$scratch/www"
bash "$harness" --make-data "$data" >&2

root=$scratch/root
mkdir -p "$root/Users/Shared/Tarvo" "$root/Library/Application Support/Tarvo"
python3 - "$root/Users/Shared/Tarvo/Shares.plist" "$data" <<'PY'
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"Bench": {"Path": sys.argv[2]}}, f)
PY
"$bin/tarvo-player" credentials --name TarvoDMS --pass bench-password-0123 \
  --write "$root/Library/Application Support/Tarvo/serverInfo"
"$bin/tarvo-player" credentials --name TarvoDMS --pass bench-password-0123 --write "$scratch/creds"

headers=$scratch/headers
while IFS= read -r path; do
  printf '%s\t%s\n' "$path" "$("$bin/tarvo-player" sign "/Bench$path" --creds "$scratch/creds")"
done < <(bash "$harness" --print-paths) > "$headers"

TARVO_ROOT=$root TARVO_PORT=0 "$bin/TarvoLibraryServer" &
server_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -nE 's/.*Started HTTP server on port ([0-9]+).*/\1/p' \
    "$root"/Library/Logs/TarvoLibraryServer/log-*.txt 2>/dev/null | tail -1 || true)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { echo "run_signed_bench: the daemon did not start" >&2; exit 1; }

bash "$harness" --target "tarvo-signed=http://127.0.0.1:$port/Bench,header=$headers,pid=$server_pid" \
  --anchors nginx-sf,nginx-nosf512k,lighttpd --tests a,b1,b64,c,f \
  --duration "$duration" --runs-a 3 --data "$data" --out "$out"
