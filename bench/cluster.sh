#!/usr/bin/env bash
# The cluster load test: N cardhall-server processes on one PostgreSQL and one Redis (those
# of ./cardhall services), each with a load bot of its own, all moving at once with the rate
# limit lifted, as in the first scenario of bench/load.sh. Each run reports every process's
# relayed moves per second and latency, their total, and (N >= 2) the latency of an
# invitation from a player on one process to a friend on the next, timed by
# cardhall-invite-probe while the load runs. The medians of the runs close it.
#
# Usage: bench/cluster.sh N [BUILD_DIR] (default build/release). Settings, from the environment:
#   PG_URL, REDIS_URL  the services (./cardhall bench --cluster passes them)
#   BOTS             bots per process (default 2000, four to a room)
#   SECONDS_PER_RUN  measured seconds of each run (default 15)
#   WARMUP           seconds before the measure (default 20: every login is a PostgreSQL
#                    transaction, and 2,000 of them at once take a process several seconds)
#   RUNS             runs (default 3)
#   THREADS          threads of each load bot (default 2)
#   PAIRS            invitations timed per run (default 100)
#   PIN              0 leaves the servers unpinned (default: server k on CPU k when the machine
#                    has CPUs to spare)
set -euo pipefail

cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
n=${1:?usage: bench/cluster.sh N [BUILD_DIR]}
build=${2:-build/release}
server=$build/server/cardhall-server
bot=$build/tools/loadbot/cardhall-loadbot
probe=$build/tools/loadbot/cardhall-invite-probe
for p in "$server" "$bot" "$probe"; do
  [ -x "$p" ] || { echo "cluster.sh: $p is missing; build the release preset first" >&2; exit 1; }
done
: "${PG_URL:?cluster.sh: PG_URL must name the services' PostgreSQL (./cardhall services up)}"
: "${REDIS_URL:?cluster.sh: REDIS_URL must name the services' Redis (./cardhall services up)}"
bots=${BOTS:-2000}
seconds=${SECONDS_PER_RUN:-15}
warmup=${WARMUP:-20}
runs=${RUNS:-3}
threads=${THREADS:-2}
pairs=${PAIRS:-100}
unlimited=1000000
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

pin=0
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null && [ "$(nproc)" -gt $((2 * n)) ]; then pin=1; fi

work=$(mktemp -d)
pids=()
schema=""
psql_url() { printf '%s' "$PG_URL"; }
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "$schema" ] && psql "$(psql_url)" -XqAt -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

moves_of() { sed -n 's/.*relayed moves per s *\([0-9]*\).*/\1/p' "$1" | head -1; }
p99_of() { sed -n 's/^relay latency p99 *\([0-9.]*\).*/\1/p' "$1" | head -1; }

failed=0
totals=() invite_medians=() invite_p99s=()
echo "== cluster: $n process(es), $bots bots each, moving at once, rate limit lifted"
for run in $(seq "$runs"); do
  # A schema and a Redis prefix of the run's own: every run starts from empty accounts.
  schema=bench_$$_$run
  psql "$(psql_url)" -XqAt -c "CREATE SCHEMA $schema" >/dev/null
  db="$PG_URL?options=-csearch_path%3D$schema"
  pids=() ports=()
  for k in $(seq 0 $((n - 1))); do
    pinned=()
    [ "$pin" -eq 1 ] && pinned=(taskset -c "$k")
    "${pinned[@]}" "$server" --port 0 --instance "bench$k" --db "$db" --redis "$REDIS_URL" \
      --redis-prefix "bench$$-$run" --device-salt "$work/device.salt" --game-log-dir "$work/games" \
      --dummy-delay 3600 --message-rate "$unlimited" --message-burst "$unlimited" \
      --message-backlog "$unlimited" >"$work/server$k.log" 2>&1 &
    pids+=($!)
    port=""
    for _ in $(seq 400); do
      port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server$k.log" | head -1)
      [ -n "$port" ] && break
      sleep 0.05
    done
    [ -n "$port" ] || { echo "cluster.sh: server $k did not start:" >&2; cat "$work/server$k.log" >&2; exit 1; }
    ports+=("$port")
  done
  bot_pids=()
  for k in $(seq 0 $((n - 1))); do
    "$bot" --port "${ports[$k]}" --bots "$bots" --threads "$threads" --seconds "$seconds" \
      --warmup "$warmup" --tag "run$run-p$k" >"$work/bot$k.out" 2>&1 &
    bot_pids+=($!)
  done
  probe_pid=""
  if [ "$n" -ge 2 ]; then
    # Under load: after the warm-up, while every bot moves.
    (sleep "$warmup" && "$probe" --pairs "$pairs" --tag "run$run" "${ports[@]}") >"$work/probe.out" 2>&1 &
    probe_pid=$!
  fi
  total=0
  for k in $(seq 0 $((n - 1))); do
    rc=0
    wait "${bot_pids[$k]}" || rc=$?
    m=$(moves_of "$work/bot$k.out")
    echo "  run $run: process $k: ${m:-?} moves/s, relay p99 $(p99_of "$work/bot$k.out") ms"
    if [ "$rc" -ne 0 ] || [ -z "$m" ]; then
      echo "  run $run: process $k: FAILED (load bot exit $rc)"
      sed 's/^/    /' "$work/bot$k.out"
      failed=1
    fi
    total=$((total + ${m:-0}))
  done
  echo "  run $run: total $total moves/s"
  totals+=("$total")
  if [ -n "$probe_pid" ]; then
    if wait "$probe_pid"; then
      line=$(cat "$work/probe.out")
      echo "  run $run: $line"
      invite_medians+=("$(sed -n 's/.*median \([0-9.]*\).*/\1/p' <<<"$line")")
      invite_p99s+=("$(sed -n 's/.*p99 \([0-9.]*\).*/\1/p' <<<"$line")")
    else
      echo "  run $run: invitation probe FAILED:"
      sed 's/^/    /' "$work/probe.out"
      failed=1
    fi
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
  psql "$(psql_url)" -XqAt -c "DROP SCHEMA $schema CASCADE" >/dev/null 2>&1 || true
  schema=""
done
echo "  median of ${#totals[@]}: total $(median %.0f "${totals[@]}") moves/s over $n process(es)"
if [ ${#invite_medians[@]} -gt 0 ]; then
  echo "  median of ${#invite_medians[@]}: cross-process invitation median" \
    "$(median %.2f "${invite_medians[@]}") ms, p99 $(median %.2f "${invite_p99s[@]}") ms"
fi
if [ "$failed" -ne 0 ]; then
  echo "cluster.sh: a run failed (see FAILED above)" >&2
  exit 1
fi
