#!/usr/bin/env bash
# The soak of a world of several processes (bench/soak.sh with SOAK_CLUSTER=N): N release
# servers on the services' PostgreSQL and Redis, each with load bots of its own playing for
# tickets, while the faults an operator meets come one after another: one server killed with
# SIGKILL every SOAK_KILL_EVERY seconds and started again under its name (its start refunds
# what it left), PostgreSQL restarted once (a third of the way), Redis restarted once (two
# thirds). Games that end while PostgreSQL is away are settled once it is back.
#
# At the end every server stops gracefully (the games still running are refunded), then it
# checks:
#   ledger    tickets in the accounts + tickets staked in running games = tickets ever given
#             (start grants and attendance); every fee of a game goes back to a player, as a
#             pot or a refund, so nothing may be lost or made
#   unsettled games left running in the database; target 0
#   desyncs   desync warnings in every server's log, over every life of it; target 0
# and exits 1 when a target is missed or nothing was played.
#
# Called by bench/soak.sh; PG_URL and REDIS_URL name the services (./cardhall bench --soak
# passes them, and SERVICES, the ./cardhall that restarts them). Settings, from the environment:
#   SOAK_CLUSTER      processes (at least 2)
#   SOAK_SECONDS      how long the bots play (default 600)
#   SOAK_BOTS         bots per process, four to a room (default 200)
#   SOAK_BOT_THINK_MS the bots' time to think (default 100)
#   SOAK_BOT_FEE      the entry fee (default 1)
#   SOAK_KILL_EVERY   seconds between two kills (default 120)
#   SOAK_KEEP         1 keeps the work folder
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build/release}
server=$build/server/cardhall-server
bot=$build/tools/loadbot/cardhall-loadbot
for p in "$server" "$bot"; do
  [ -x "$p" ] || { echo "soak_cluster.sh: $p is missing; build the release preset first" >&2; exit 1; }
done
: "${PG_URL:?soak_cluster.sh: PG_URL must name the services' PostgreSQL}"
: "${REDIS_URL:?soak_cluster.sh: REDIS_URL must name the services' Redis}"
: "${SERVICES:?soak_cluster.sh: SERVICES must be the ./cardhall that restarts the services}"
n=${SOAK_CLUSTER:?}
seconds=${SOAK_SECONDS:-600}
bots=${SOAK_BOTS:-200}
think=${SOAK_BOT_THINK_MS:-100}
fee=${SOAK_BOT_FEE:-1}
kill_every=${SOAK_KILL_EVERY:-120}
start_coin=100 attendance=50
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d "${TMPDIR:-/tmp}/cardhall-soak-cluster.XXXXXX")
schema=soak_$$
db="$PG_URL?options=-csearch_path%3D$schema"
sql() { psql "$PG_URL" -XqAt -c "SET search_path = $schema; $1"; }
declare -a server_pid bot_pid ports lives
passed=0
cleanup() {
  local k
  for k in "${!bot_pid[@]}"; do kill -KILL "${bot_pid[$k]}" 2>/dev/null || true; done
  for k in "${!server_pid[@]}"; do kill -KILL "${server_pid[$k]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$passed" = 1 ] && [ "${SOAK_KEEP:-0}" != 1 ]; then
    psql "$PG_URL" -XqAt -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
    rm -rf "$work"
  else
    echo "soak_cluster.sh: logs kept in $work, the database in schema $schema" >&2
  fi
}
trap cleanup EXIT
psql "$PG_URL" -XqAt -c "CREATE SCHEMA $schema" >/dev/null

# start_server K: process K on its own port (the same one each life, so its bots find it).
start_server() {
  local k=$1 life=${lives[$1]:-0}
  lives[$k]=$((life + 1))
  TZ=UTC "$server" --port "${ports[$k]}" --instance "soak$k" --db "$db" --redis "$REDIS_URL" \
    --redis-prefix "$schema" --device-salt "$work/device.salt" --game-log-dir "$work/games" \
    --dummy-delay 3600 --start-coin "$start_coin" --attendance "$attendance" \
    --drain-seconds 2 >"$work/server$k.life${lives[$k]}.log" 2>&1 &
  server_pid[$k]=$!
  for _ in $(seq 600); do
    grep -q 'listening on' "$work/server$k.life${lives[$k]}.log" && return 0
    kill -0 "${server_pid[$k]}" 2>/dev/null || break
    sleep 0.05
  done
  echo "soak_cluster.sh: server $k did not start:" >&2
  cat "$work/server$k.life${lives[$k]}.log" >&2
  exit 1
}
# start_bots K: bots that play until the end (their accounts are the same each life).
start_bots() {
  local k=$1 left=$((end - $(date +%s)))
  [ "$left" -gt 5 ] || return 0
  # They run past the end: the servers stop first, so that no bot walks out of a game.
  "$bot" --port "${ports[$k]}" --bots "$bots" --threads 1 --think "$think" --fee "$fee" \
    --warmup 1 --seconds $((left + 60)) --tag "soak$$-p$k" >>"$work/bots$k.out" 2>&1 &
  bot_pid[$k]=$!
}

for k in $(seq 0 $((n - 1))); do
  ports[$k]=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
done
echo "== soak: ${seconds} s, $n processes on PostgreSQL and Redis, $bots bots each (think" \
  "$think ms, fee $fee); a SIGKILL every $kill_every s, PostgreSQL and Redis restarted once;" \
  "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
end=$((start + seconds))
for k in $(seq 0 $((n - 1))); do start_server "$k"; done
for k in $(seq 0 $((n - 1))); do start_bots "$k"; done

next_kill=$((start + kill_every)) pg_at=$((start + seconds / 3)) redis_at=$((start + 2 * seconds / 3))
kills=0 victim=0
while [ "$(date +%s)" -lt "$end" ]; do
  sleep 1
  now=$(date +%s)
  if [ "$now" -ge "$next_kill" ] && [ $((end - now)) -gt 10 ]; then
    k=$victim
    victim=$(((victim + 1) % n))
    kill -KILL "${server_pid[$k]}"
    wait "${server_pid[$k]}" 2>/dev/null || true
    kill -KILL "${bot_pid[$k]}" 2>/dev/null || true
    wait "${bot_pid[$k]}" 2>/dev/null || true
    kills=$((kills + 1))
    echo "  $((now - start)) s: server $k killed (SIGKILL), started again"
    start_server "$k"
    start_bots "$k"
    next_kill=$((now + kill_every))
  fi
  if [ "$now" -ge "$pg_at" ]; then
    pg_at=$((end + 1))
    echo "  $((now - start)) s: PostgreSQL restarted"
    "$SERVICES" services restart postgres >/dev/null
  fi
  if [ "$now" -ge "$redis_at" ]; then
    redis_at=$((end + 1))
    echo "  $((now - start)) s: Redis restarted"
    "$SERVICES" services restart redis >/dev/null
  fi
  for k in $(seq 0 $((n - 1))); do
    if ! kill -0 "${server_pid[$k]}" 2>/dev/null; then
      echo "soak_cluster.sh: server $k died" >&2
      tail -20 "$work/server$k.life${lives[$k]}.log" >&2
      exit 1
    fi
  done
done

# Every server stops gracefully: games finish within the drain or are refunded.
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
for k in $(seq 0 $((n - 1))); do kill -TERM "${server_pid[$k]}"; done
for k in $(seq 0 $((n - 1))); do
  rc=0
  wait "${server_pid[$k]}" || rc=$?
  unset "server_pid[$k]"
  [ "$rc" = 0 ] || fail "server $k exited $rc on SIGTERM"
done
for k in "${!bot_pid[@]}"; do kill -KILL "${bot_pid[$k]}" 2>/dev/null || true; done
wait 2>/dev/null || true
bot_pid=()

logs=("$work"/server*.log)
won=$(cat "${logs[@]}" | grep -c ': game [0-9]* won by slot' || true)
refunded=$(cat "${logs[@]}" | grep -c 'refunded the stakes of\|: game [0-9]* refunded' || true)
settled_late=$(cat "${logs[@]}" | grep -c 'settled after [0-9]* tries' || true)
desyncs=$(cat "${logs[@]}" | grep -c ': desync: ' || true)
echo "games: $won won, $settled_late settled after the store came back, $refunded refund lines" \
  "(a start after a kill, or the stop); $kills kills"
[ "$won" -gt 0 ] || fail "no game was played to the end"
echo "desyncs: $desyncs"
[ "$desyncs" = 0 ] || fail "the servers logged $desyncs desyncs"

accounts=$(sql "SELECT count(*) FROM accounts WHERE is_dummy = 0")
attended=$(sql "SELECT count(*) FROM accounts WHERE is_dummy = 0 AND last_attendance <> ''")
held=$(sql "SELECT coalesce(sum(coin), 0) FROM accounts WHERE is_dummy = 0")
staked=$(sql "SELECT coalesce(sum(s.fee), 0) FROM game_stakes s JOIN games g USING (game_id) WHERE g.state = 'running'")
running=$(sql "SELECT count(*) FROM games WHERE state = 'running'")
dummies=$(sql "SELECT count(*) FROM accounts WHERE is_dummy <> 0")
given=$((accounts * start_coin + attended * attendance))
echo "ledger: $accounts players given $given tickets; $held in their accounts + $staked in running" \
  "games = $((held + staked)); $running game(s) left running; $dummies computer players"
[ "$((held + staked))" = "$given" ] || fail "the tickets do not add up ($((held + staked - given)))"
[ "$running" = 0 ] || fail "$running game(s) were left unsettled"
[ "$dummies" = 0 ] || fail "computer players sat in: their tickets are outside this ledger"

if [ "$failed" -ne 0 ]; then
  echo "soak_cluster.sh: a target was missed (see FAILED above)" >&2
  exit 1
fi
passed=1
echo "soak: every target met"
