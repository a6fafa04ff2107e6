#!/usr/bin/env bash
# The load test: cardhall-server pinned to one core, cardhall-loadbot on others, 2,000 bots in
# 500 four-seat rooms. Two scenarios, each run RUNS times:
#   moving at once  - the most moves per second the server validates and relays
#   100 ms to think - the relay latency of a lightly loaded server
# Each run of the first is followed by this machine's ceiling for it: a bare relay
# (bench/relay_floor) on the same core, doing only the reads and writes a move needs. The
# server's moves per second mean most as a share of it, since this machine's speed varies by
# a factor of two within an hour; the medians of the runs close the scenario.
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

floor_pins=(--server-cpu -1 --first-client-cpu -1000)  # no pinning
[ ${#pin_server[@]} -gt 0 ] && floor_pins=(--server-cpu 0 --first-client-cpu 1)

moves_of() { sed -n 's/.*relayed moves per s *\([0-9]*\).*/\1/p' <<<"$1" | head -1; }
median() {  # median FORMAT VALUE...
  local fmt=$1
  shift
  printf '%s\n' "$@" | sort -n |
    awk -v fmt="$fmt" '{v[NR] = $1} END {if (NR) printf fmt, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'
}

bot_run() {  # bot_run RUN THINK_MS: one load run against a fresh server, its report in $work/bot.out
  start_server
  "${pin_bots[@]}" "$bot" --port "$port" --bots "$bots" --threads "$threads" --seconds "$seconds" \
    --warmup 4 --think "$2" --tag "run$1" >"$work/bot.out" 2>&1 ||
    echo "the load bot reported a failure (see above)" >>"$work/bot.out"
  stop_server
}

# Each run at full speed is paired with a bare-relay run right after it, so the share of the
# ceiling compares two measurements taken in the same minute.
echo "== load: $bots bots, moving at once; each run followed by a bare relay on the server's core"
server_moves=() floor_moves=() shares=()
for run in $(seq "$runs"); do
  bot_run "$run" 0
  out=$(<"$work/bot.out")
  sed "s/^/  run $run: /" <<<"$out"
  ceiling=$("$floor" --rooms $((bots / 4)) --seconds "$seconds" --warmup 4 --threads "$threads" "${floor_pins[@]}")
  sed -n "s/^relayed moves per s/  run $run: bare relay, moves per s/p" <<<"$ceiling"
  s=$(moves_of "$out") f=$(moves_of "$ceiling")
  if [ -n "$s" ] && [ -n "$f" ] && [ "$f" -gt 0 ]; then
    server_moves+=("$s") floor_moves+=("$f")
    shares+=("$(awk -v s="$s" -v f="$f" 'BEGIN {printf "%.1f", 100 * s / f}')")
    echo "  run $run: the server reached ${shares[-1]} % of the bare relay"
  fi
done
if [ ${#shares[@]} -gt 0 ]; then
  echo "  median of ${#shares[@]}: server $(median %.0f "${server_moves[@]}") moves/s, bare relay" \
    "$(median %.0f "${floor_moves[@]}") moves/s, share $(median %.1f "${shares[@]}") %"
fi

echo "== load: $bots bots, 100 ms to think"
for run in $(seq "$runs"); do
  bot_run "$run" 100
  sed "s/^/  run $run: /" "$work/bot.out"
done
