#!/usr/bin/env bash
# The load test: cardhall-server pinned to its cores, cardhall-loadbot on others. Three
# scenarios, each run RUNS times against a fresh server:
#   moving at once  - 2,000 bots in 500 four-seat rooms: the most moves per second the server
#                     validates and relays. The rate limit is lifted for it (--message-rate
#                     and --message-burst 1000000): bots that move the instant their turn
#                     comes would otherwise measure the limit, not the server.
#   100 ms to think - the same bots at a player's pace: the relay latency of a lightly loaded
#                     server, on the default limits.
#   default limits  - 8 bots moving at once against the server's default limits: every
#                     second of the run must relay moves (a move held back by the rate limit
#                     is delayed, never lost, so lockstep rooms go on at the limit's pace).
# Each run of the first is followed by this machine's ceiling for it: a bare relay
# (bench/relay_floor) on the same core, doing only the reads and writes a move needs. The
# server's moves per second mean most as a share of it, since this machine's speed varies by
# a factor of two within an hour; the medians of the runs close the scenario.
#
# A run fails the script when its load bot reports a failure (a desync, a bot that never
# logged in, or a second in which no move was relayed), when the server relayed nothing, or
# when the server found a bot's table hash differing from its replica's.
#
# Usage: bench/load.sh [BUILD_DIR] (default build/release). Settings, from the environment:
#   BOTS             bots of the first two scenarios (default 2000, four to a room)
#   SECONDS_PER_RUN  measured seconds of each run, after a 4 s warm-up (default 15)
#   RUNS             runs of each scenario (default 3)
#   THREADS          load bot threads (default 3)
#   SERVER_CPUS      taskset CPU list for the server and the bare relay's server (default 0)
#   BOT_CPUS         taskset CPU list for the load bots (default 1-THREADS)
#   PIN              0 runs everything unpinned (default: pinned when taskset exists and the
#                    machine has more CPUs than the lists name)
#   RATE, BURST, BACKLOG  the limits of the third scenario (default: the server's defaults,
#                    50 events per second, a burst of 100, 100 waiting in a row)
#   DB               the server's --db (default: a fresh SQLite file each run); a
#                    postgres:// URL (`./cardhall services up` prints one) is shared by the runs
set -euo pipefail

cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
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
server_cpus=${SERVER_CPUS:-0}
bot_cpus=${BOT_CPUS:-1-$threads}
rate=${RATE:-50} burst=${BURST:-100} backlog=${BACKLOG:-100}
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# The lowest and highest CPU numbers a taskset list names.
first_cpu() { tr ',-' '\n\n' <<<"$1" | sort -n | head -1; }
last_cpu() { tr ',-' '\n\n' <<<"$1" | sort -n | tail -1; }

# Arrays, not a function, so that the server started in the background is the process whose
# pid we keep (taskset execs it).
pin_server=() pin_bots=()
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null &&
  [ "$(nproc)" -gt "$(last_cpu "$server_cpus")" ] && [ "$(nproc)" -gt "$(last_cpu "$bot_cpus")" ]; then
  pin_server=(taskset -c "$server_cpus") pin_bots=(taskset -c "$bot_cpus")
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

run_no=0
start_server() {  # start_server RATE BURST BACKLOG
  run_no=$((run_no + 1))
  local dir=$work/run$run_no
  mkdir -p "$dir"
  "${pin_server[@]}" "$server" --port 0 --db "${DB:-$dir/db}" --dummy-delay 3600 \
    --message-rate "$1" --message-burst "$2" --message-backlog "$3" \
    --device-salt "$dir/device.salt" --game-log-dir "$dir/games" >"$work/server.log" 2>&1 &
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

# One of the server's counters: cardhall_moves_relayed_total, the moves it validated and
# relayed; cardhall_desyncs_total, the moves whose bot's table hash was not its replica's.
server_metric() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 0
  printf 'GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  sed -n "s/^$1 \\([0-9]*\\)\r*\$/\\1/p" <&3
  exec 3<&-
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

floor_pins=(--server-cpu -1 --first-client-cpu -1000)  # no pinning
[ ${#pin_server[@]} -gt 0 ] &&
  floor_pins=(--server-cpu "$(first_cpu "$server_cpus")" --first-client-cpu "$(first_cpu "$bot_cpus")")

moves_of() { sed -n 's/.*relayed moves per s *\([0-9]*\).*/\1/p' <<<"$1" | head -1; }

failed=0
# bot_run RUN BOTS THINK_MS RATE BURST BACKLOG: one load run against a fresh server; its report
# in $work/bot.out. A failed run marks the script failed.
bot_run() {
  start_server "$4" "$5" "$6"
  local rc=0
  "${pin_bots[@]}" "$bot" --port "$port" --bots "$2" --threads "$threads" --seconds "$seconds" \
    --warmup 4 --think "$3" --tag "run$run_no" >"$work/bot.out" 2>&1 || rc=$?
  local relayed desyncs
  relayed=$(server_metric cardhall_moves_relayed_total)
  desyncs=$(server_metric cardhall_desyncs_total)
  stop_server
  echo "server: $relayed moves relayed in all, ${desyncs:-?} desyncs (rate limit $4/s, burst $5, backlog $6)" >>"$work/bot.out"
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: the load bot reported a failure (exit $rc)" >>"$work/bot.out"
    failed=1
  fi
  if [ "${desyncs:-0}" -ne 0 ]; then
    echo "FAILED: the bots' tables parted from the server's $desyncs times" >>"$work/bot.out"
    failed=1
  fi
  if [ -z "$relayed" ] || [ "$relayed" -eq 0 ]; then
    echo "FAILED: the server relayed no move" >>"$work/bot.out"
    failed=1
  fi
}

unlimited=1000000
# Each run at full speed is paired with a bare-relay run right after it, so the share of the
# ceiling compares two measurements taken in the same minute.
echo "== load: $bots bots, moving at once, rate limit lifted; each run followed by a bare relay"
server_moves=() floor_moves=() shares=()
for run in $(seq "$runs"); do
  bot_run "$run" "$bots" 0 "$unlimited" "$unlimited" "$unlimited"
  out=$(<"$work/bot.out")
  sed "s/^/  run $run: /" <<<"$out"
  ceiling=$("$floor" --rooms $((bots / 4)) --seconds "$seconds" --warmup 4 \
    --threads "$threads" "${floor_pins[@]}")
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

echo "== load: $bots bots, 100 ms to think, default limits"
for run in $(seq "$runs"); do
  bot_run "$run" "$bots" 100 50 100 100
  sed "s/^/  run $run: /" "$work/bot.out"
done

echo "== load: 8 bots, moving at once, rate limit $rate/s, burst $burst, backlog $backlog"
limited=()
for run in $(seq "$runs"); do
  bot_run "$run" 8 0 "$rate" "$burst" "$backlog"
  out=$(<"$work/bot.out")
  sed "s/^/  run $run: /" <<<"$out"
  s=$(moves_of "$out")
  [ -n "$s" ] && limited+=("$s")
done
[ ${#limited[@]} -gt 0 ] && echo "  median of ${#limited[@]}: $(median %.0f "${limited[@]}") moves/s"

if [ "$failed" -ne 0 ]; then
  echo "load.sh: a run failed (see FAILED above)" >&2
  exit 1
fi
