#!/usr/bin/env bash
# The load test: cardhall-server pinned to one core, cardhall-loadbot on others, 2,000 bots in
# 500 four-seat rooms. Two scenarios, each run RUNS times:
#   moving at once  - the most moves per second the server validates and relays
#   100 ms to think - the relay latency of a lightly loaded server
# A third line of runs is this machine's ceiling for the first: a bare relay (bench/relay_floor)
# on the same core, doing only the reads and writes a move needs. Read the server's moves per
# second as a share of it, taken in the same minutes, since this machine's speed varies.
# Usage: bench/load.sh [BUILD_DIR] (default build/release); BOTS, SECONDS, RUNS, THREADS override.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build/release}
server=$build/server/cardhall-server
bot=$build/tools/loadbot/cardhall-loadbot
floor=$build/bench/relay_floor
for p in "$server" "$bot" "$floor"; do
  [ -x "$p" ] || { echo "load.sh: $p is missing; build the release preset first" >&2; exit 1; }
done
bots=${BOTS:-2000}
seconds=${SECONDS_PER_RUN:-15}
runs=${RUNS:-3}
threads=${THREADS:-3}
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# taskset when the machine has it and the cores exist. Arrays, not a function, so that the
# server started in the background is the process whose pid we keep (taskset execs it).
pin_server=() pin_bots=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  pin_server=(taskset -c 0) pin_bots=(taskset -c "1-$threads")
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

run_no=0
start_server() {
  run_no=$((run_no + 1))
  local dir=$work/run$run_no
  mkdir -p "$dir"
  "${pin_server[@]}" "$server" --port 0 --db "$dir/db" --dummy-delay 3600 >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -1)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "load.sh: the server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

scenario() {  # scenario NAME THINK_MS
  local name=$1 think=$2 run
  echo "== load: $bots bots, $name"
  for run in $(seq "$runs"); do
    start_server
    "${pin_bots[@]}" "$bot" --port "$port" --bots "$bots" --threads "$threads" --seconds "$seconds" \
      --warmup 4 --think "$think" --tag "run$run" | sed "s/^/  run $run: /" ||
      echo "  run $run: the load bot reported a failure (see above)"
    stop_server
  done
}

scenario "moving at once" 0
scenario "100 ms to think" 100

echo "== ceiling: a bare relay on the server's core, $((bots / 4)) rooms of 4"
floor_pins=(--server-cpu -1 --first-client-cpu -1000)  # no pinning
[ ${#pin_server[@]} -gt 0 ] && floor_pins=(--server-cpu 0 --first-client-cpu 1)
for run in $(seq "$runs"); do
  "$floor" --rooms $((bots / 4)) --seconds "$seconds" --warmup 4 --threads "$threads" "${floor_pins[@]}" |
    sed "s/^/  run $run: /"
done
