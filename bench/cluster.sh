#!/usr/bin/env bash
# The cluster load test: N cardhall-server processes on one PostgreSQL and one Redis (those
# of ./cardhall services) behind HAProxy (send-proxy-v2, --proxy-protocol), one load bot moving
# every room at once with the rate limit lifted, as in the first scenario of bench/load.sh.
# HAProxy has one frontend per process; the bot spreads the four bots of every other room
# over them (N >= 2: those rooms hold players of two or more processes, their moves relayed
# through the host) and keeps each other room behind one frontend. Each run reports the total
# relayed moves per second, the relay p99 of same-process and of spread rooms, and (N >= 2)
# the latency of an invitation from a player on one process to a friend on the next, timed by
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
#   THINK            milliseconds each bot waits before its move (default 0: as fast as the
#                    servers relay; a think time leaves them headroom, for latency at less
#                    than full load)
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
command -v haproxy >/dev/null || { echo "cluster.sh: haproxy is not installed" >&2; exit 1; }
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
think=${THINK:-0}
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
  [ -f "$work/haproxy.pid" ] && kill "$(cat "$work/haproxy.pid")" 2>/dev/null
  [ -n "$schema" ] && psql "$(psql_url)" -XqAt -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

moves_of() { sed -n 's/.*relayed moves per s *\([0-9]*\).*/\1/p' "$1" | head -1; }
p99_of() { sed -n 's/^relay latency p99 *\([0-9.]*\).*/\1/p' "$1" | head -1; }
spread_p99_of() { sed -n 's/^spread relay p99 *\([0-9.]*\).*/\1/p' "$1" | head -1; }
# Messages between the processes so far (forwarded events and deliveries), over every process.
bus_sum() {
  local f total=0 v
  for f in "$@"; do
    v=$(curl -fsS --max-time 5 "http://127.0.0.1:$f/metrics" 2>/dev/null |
      awk '$1 == "cardhall_forwarded_total" || $1 == "cardhall_forward_deliveries_total" { s += $2 } END { printf "%d", s }')
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

failed=0
totals=() invite_medians=() invite_p99s=() same_p99s=() spread_p99s=() buses=()
echo "== cluster: $n process(es) behind haproxy, $bots bots each, think $think ms, rate limit lifted"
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
      --proxy-protocol --dummy-delay 3600 --message-rate "$unlimited" --message-burst "$unlimited" \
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
  # One frontend per process, each passing the player's address with the PROXY protocol.
  fronts=()
  {
    printf 'global\n  maxconn %s\n\ndefaults\n  mode tcp\n  timeout connect 5s\n' $(((bots * n) + 1000))
    printf '  maxconn %s\n  timeout client 120s\n  timeout server 120s\n\n' $(((bots * n) + 1000))
    for k in $(seq 0 $((n - 1))); do
      f=$(free_port)
      fronts+=("$f")
      printf 'listen p%s\n  bind 127.0.0.1:%s\n  server s%s 127.0.0.1:%s send-proxy-v2\n\n' \
        "$k" "$f" "$k" "${ports[$k]}"
    done
  } >"$work/haproxy.cfg"
  haproxy -D -f "$work/haproxy.cfg" -p "$work/haproxy.pid" >"$work/haproxy.log" 2>&1 ||
    { echo "cluster.sh: haproxy did not start:" >&2; cat "$work/haproxy.log" >&2; exit 1; }
  front_list=$(IFS=,; echo "${fronts[*]}")
  "$bot" --ports "$front_list" --bots $((bots * n)) --threads $((threads * n)) \
    --seconds "$seconds" --warmup "$warmup" --think "$think" --tag "run$run" >"$work/bot.out" 2>&1 &
  bot_pid=$!
  (sleep "$warmup" && bus_sum "${fronts[@]}" >"$work/bus0") &
  bus_pid=$!
  probe_pid=""
  if [ "$n" -ge 2 ]; then
    # Under load: after the warm-up, while every bot moves.
    (sleep "$warmup" && "$probe" --pairs "$pairs" --tag "run$run" "${fronts[@]}") >"$work/probe.out" 2>&1 &
    probe_pid=$!
  fi
  rc=0
  wait "$bot_pid" || rc=$?
  wait "$bus_pid" || true
  bus=$((($(bus_sum "${fronts[@]}") - $(cat "$work/bus0" 2>/dev/null || echo 0)) / seconds))
  total=$(moves_of "$work/bot.out")
  same=$(p99_of "$work/bot.out")
  spread=$(spread_p99_of "$work/bot.out")
  if [ "$rc" -ne 0 ] || [ -z "$total" ]; then
    echo "  run $run: FAILED (load bot exit $rc)"
    sed 's/^/    /' "$work/bot.out"
    failed=1
  fi
  total=${total:-0}
  same_p99s+=("${same:-0}")
  echo "  run $run: relay p99 ${same:-?} ms in same-process rooms${spread:+, $spread ms in rooms across processes}, $bus messages/s between processes"
  buses+=("$bus")
  [ -n "$spread" ] && spread_p99s+=("$spread")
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
  kill "$(cat "$work/haproxy.pid")" 2>/dev/null || true
  rm -f "$work/haproxy.pid"
  pids=()
  psql "$(psql_url)" -XqAt -c "DROP SCHEMA $schema CASCADE" >/dev/null 2>&1 || true
  schema=""
done
echo "  median of ${#totals[@]}: total $(median %.0f "${totals[@]}") moves/s over $n process(es)," \
  "relay p99 $(median %.2f "${same_p99s[@]}") ms same-process"
if [ ${#spread_p99s[@]} -gt 0 ]; then
  echo "  median of ${#spread_p99s[@]}: relay p99 $(median %.2f "${spread_p99s[@]}") ms across processes," \
    "$(median %.0f "${buses[@]}") messages/s between processes"
fi
if [ ${#invite_medians[@]} -gt 0 ]; then
  echo "  median of ${#invite_medians[@]}: cross-process invitation median" \
    "$(median %.2f "${invite_medians[@]}") ms, p99 $(median %.2f "${invite_p99s[@]}") ms"
fi
if [ "$failed" -ne 0 ]; then
  echo "cluster.sh: a run failed (see FAILED above)" >&2
  exit 1
fi
