#!/usr/bin/env bash
# What the operator console costs the game: the load test with a console page open on a
# running game, against the same load with none open, alternating, RUNS times each; the
# medians of the server's relayed moves per second and their ratio close it.
#
# The server runs on SERVER_CPUS, the bots on BOT_CPUS and the browser on BROWSER_CPUS (an
# operator's browser is not on the game server), as in bench/load.sh.
#
# Usage: bench/console.sh [BUILD_DIR] (default build/release). Settings, from the environment:
#   BOTS (default 2000), THINK ms (default 0), SECONDS_PER_RUN (default 15), RUNS (default 3),
#   THREADS (default 3), SERVER_CPUS (0), BOT_CPUS (1-THREADS), BROWSER_CPUS (THREADS+1-THREADS+2)
set -euo pipefail

cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
build=${1:-build/release}
server=$build/server/cardhall-server
bot=$build/tools/loadbot/cardhall-loadbot
for p in "$server" "$bot"; do
  [ -x "$p" ] || { echo "console.sh: $p is missing; build the release preset first" >&2; exit 1; }
done
[ -d tests/browser/node_modules/playwright-core ] ||
  { echo "console.sh: npm ci in tests/browser first (./cardhall test does)" >&2; exit 1; }
bots=${BOTS:-2000} think=${THINK:-0} seconds=${SECONDS_PER_RUN:-15} runs=${RUNS:-3}
threads=${THREADS:-3}
server_cpus=${SERVER_CPUS:-0} bot_cpus=${BOT_CPUS:-1-$threads}
browser_cpus=${BROWSER_CPUS:-$((threads + 1))-$((threads + 2))}
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
pin() { if command -v taskset >/dev/null && [ "$(nproc)" -gt $((threads + 2)) ]; then taskset -c "$1" "${@:2}"; else "${@:2}"; fi; }

work=$(mktemp -d)
server_pid="" watch_pid=""
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
openssl rand -hex 24 >"$work/token"

run_no=0
# one_run MODE (open|closed): prints the relayed moves per second.
one_run() {
  run_no=$((run_no + 1))
  mkdir -p "$work/run$run_no"
  pin "$server_cpus" "$server" --port 0 --db "$work/run$run_no/db" --dummy-delay 3600 \
    --message-rate 1000000 --message-burst 1000000 --message-backlog 1000000 \
    --admin-port 0 --admin-token-file "$work/token" >"$work/server.log" 2>&1 &
  server_pid=$!
  local port="" admin="" i
  for i in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -1)
    admin=$(sed -n 's/.*admin console on \(http:[^ ]*\)\/admin.*/\1/p' "$work/server.log" | head -1)
    [ -n "$port" ] && [ -n "$admin" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }
  if [ "$1" = open ]; then
    pin "$browser_cpus" node bench/console_watch.js "$admin" "$work/token" $((seconds + 6)) >"$work/watch.out" 2>&1 &
    watch_pid=$!
  fi
  pin "$bot_cpus" "$bot" --port "$port" --bots "$bots" --threads "$threads" --seconds "$seconds" \
    --warmup 4 --think "$think" --tag "c$run_no" >"$work/bot.out" 2>&1 || {
    cat "$work/bot.out" >&2
    exit 1
  }
  if [ -n "$watch_pid" ]; then
    wait "$watch_pid" || { cat "$work/watch.out" >&2; exit 1; }
    watch_pid=""
    sed 's/^/    /' "$work/watch.out" >&2
  fi
  kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
  server_pid=""
  sed -n 's/.*relayed moves per s *\([0-9]*\).*/\1/p' "$work/bot.out" | head -1
}

echo "== console: $bots bots, think $think ms, $seconds s a run; the page on a running table or none"
open=() closed=()
for run in $(seq "$runs"); do
  # Alternate which goes first, so that a drift of the machine does not favour one.
  if [ $((run % 2)) -eq 1 ]; then order="closed open"; else order="open closed"; fi
  for mode in $order; do
    m=$(one_run "$mode")
    echo "  run $run, console $mode: $m moves/s"
    if [ "$mode" = open ]; then open+=("$m"); else closed+=("$m"); fi
  done
done
mo=$(median %.0f "${open[@]}") mc=$(median %.0f "${closed[@]}")
echo "  median of $runs: console open $mo moves/s, closed $mc moves/s, open/closed $(awk -v a="$mo" -v b="$mc" 'BEGIN {printf "%.3f", a / b}')"
