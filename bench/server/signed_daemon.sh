# Sourced by the benchmarks that run the real daemon with signed requests.
#
#   signed_daemon_start BIN DATA [WRAPPER...]
#                                  makes a system root under $scratch with DATA
#                                  as the share "Bench", the credentials, and
#                                  $scratch/headers (path TAB signature header
#                                  for every path the harness requests); starts
#                                  the daemon BIN (through WRAPPER, say
#                                  valgrind, when given) on a free loopback
#                                  port; sets server_pid and port
#   signed_header PATH             the signature header for PATH (in the share)
signed_daemon_start() {
  local bin=$1 data=$2 player=build/release/bin/tarvo-player
  shift 2
  root=$scratch/root
  mkdir -p "$root/Users/Shared/Tarvo" "$root/Library/Application Support/Tarvo"
  python3 - "$root/Users/Shared/Tarvo/Shares.plist" "$data" <<'PY'
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"Bench": {"Path": sys.argv[2]}}, f)
PY
  "$player" credentials --name TarvoDMS --pass bench-password-0123 \
    --write "$root/Library/Application Support/Tarvo/serverInfo"
  "$player" credentials --name TarvoDMS --pass bench-password-0123 --write "$scratch/creds"

  while IFS= read -r path; do
    printf '%s\t%s\n' "$path" "$(signed_header "$path")"
  done < <(bash "$harness" --print-paths) > "$scratch/headers"

  rm -rf "$root/Library/Logs/TarvoLibraryServer"
  TARVO_ROOT=$root TARVO_PORT=0 "$@" "$bin" &
  server_pid=$!
  port=""
  for _ in $(seq 1 300); do
    port=$(sed -nE 's/.*Started HTTP server on port ([0-9]+).*/\1/p' \
      "$root"/Library/Logs/TarvoLibraryServer/log-*.txt 2>/dev/null | tail -1 || true)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || { echo "signed_daemon: the daemon did not start" >&2; exit 1; }
}

signed_header() {
  build/release/bin/tarvo-player sign "/Bench$1" --creds "$scratch/creds"
}
