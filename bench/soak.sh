#!/usr/bin/env bash
# The soak and fault test: one release server on a fresh database, cardhall-netproxy in front of
# it delaying, jittering and now and then cutting connections, headless cardhall-client
# autopilots playing through the proxy in rooms they make with computer players (each its own
# profile, killed with SIGKILL and restarted at random), and cardhall-loadbot's protocol bots
# playing directly against the server (their relay latency is the server's, not the proxy's).
#
# At the end it reports and checks:
#   games played       games won, from the server's log; results the clients saw
#   desyncs            cardhall_desyncs_total from /metrics (0 when the server has no such
#                      metric, said so) plus the bots' own count; target 0
#   cheater removals   honest players removed for an illegal move (the server's log) or for the
#                      turn deadline (cardhall_turn_timeouts_total); every player here is honest,
#                      so the target is 0
#   lost tickets       every player's tickets in the database against what his start grant,
#                      attendance, fees, winnings and refunds explain; target 0 either way
#                      (lost or made from nothing), and no game may be left unsettled
#   p99 latency        the bots' relay latency (send to arrival at the other bots)
# and exits 1 when a target is missed, or the server died, or nothing was played.
#
# Usage: bench/soak.sh [BUILD_DIR] (default build/release). Settings, from the environment:
#   SOAK_SECONDS          how long the players play (default 600)
#   SOAK_CLIENTS          headless clients (default 200)
#   SOAK_BOTS             protocol bots, four to a room; 0 for none (default 2000)
#   SOAK_BOT_THINK_MS     the bots' time to think (default 100)
#   SOAK_BOT_FEE          the bots' entry fee, so that tickets move (default 1)
#   SOAK_BOT_THREADS      load bot threads (default 2)
#   SOAK_SPEED            the clients' game clock speed-up (default 2)
#   SOAK_KILLS_PER_MINUTE clients killed (SIGKILL) a minute, each restarted (default 12)
#   SOAK_DELAY_MS, SOAK_JITTER_MS   the proxy's delay and jitter each way (default 30, 40)
#   SOAK_DROP_RATE        the chance per second that the proxy cuts a connection (default 0.0005)
#   SOAK_SEED             seeds the kills, the autopilots and the proxy (default 1)
#   SOAK_NICE             nice level of every process (default 10)
#   SOAK_KEEP             1 keeps the work folder (logs, database) even when the soak passes
#   SOAK_CLUSTER          N >= 2: instead, N processes on PostgreSQL and Redis with servers
#                         killed and the services restarted (bench/soak_cluster.sh)
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ "${SOAK_CLUSTER:-0}" -ge 2 ]; then exec bench/soak_cluster.sh "$build"; fi
server=$build/server/cardhall-server
client=$build/cardhall-client
bot=$build/tools/loadbot/cardhall-loadbot
proxy=$build/tools/netproxy/cardhall-netproxy
for p in "$server" "$client" "$bot" "$proxy"; do
  [ -x "$p" ] || { echo "soak.sh: $p is missing; build the release preset first" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "soak.sh: python3 checks the tickets; install it" >&2; exit 1; }

seconds=${SOAK_SECONDS:-600}
clients=${SOAK_CLIENTS:-200}
bots=${SOAK_BOTS:-2000}
think=${SOAK_BOT_THINK_MS:-100}
fee=${SOAK_BOT_FEE:-1}
bot_threads=${SOAK_BOT_THREADS:-2}
speed=${SOAK_SPEED:-2}
kills=${SOAK_KILLS_PER_MINUTE:-12}
delay=${SOAK_DELAY_MS:-30}
jitter=${SOAK_JITTER_MS:-40}
drop=${SOAK_DROP_RATE:-0.0005}
seed=${SOAK_SEED:-1}
nice_level=${SOAK_NICE:-10}
start_coin=100 attendance=50
RANDOM=$seed
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# Pipes end in sed -n, never head: head leaves early, the writer dies of SIGPIPE, and pipefail
# would end the script there.
# An array, not a function, so that a process started in the background is the one whose pid
# we keep (nice execs it): a kill must reach the client, not a subshell around it.
run=(nice -n "$nice_level")

work=$(mktemp -d "${TMPDIR:-/tmp}/cardhall-soak.XXXXXX")
mkdir -p "$work/db" "$work/clients"
server_pid='' proxy_pid='' bot_pid=''
supervisors=()
passed=0
# The supervisors first, so that none starts a client after its last one is killed.
stop_clients() {
  touch "$work/stop"
  local p f
  for p in "${supervisors[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${supervisors[@]}"; do wait "$p" 2>/dev/null || true; done
  supervisors=()
  for f in "$work"/clients/*/pid; do
    if [ -e "$f" ]; then kill -KILL "$(<"$f")" 2>/dev/null || true; fi
  done
}
cleanup() {
  stop_clients
  for p in $bot_pid $proxy_pid $server_pid; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ "$passed" = 1 ] && [ "${SOAK_KEEP:-0}" != 1 ]; then
    rm -rf "$work"
  else
    echo "soak.sh: logs and database kept in $work" >&2
  fi
}
trap cleanup EXIT

# wait_for FILE PATTERN: the first port the line matching PATTERN names (PATTERN holds a group).
wait_for() {
  local port=
  for _ in $(seq 400); do
    port=$(sed -n "s/$2/\1/p" "$1" | sed -n 1p)
    [ -n "$port" ] && { echo "$port"; return 0; }
    sleep 0.05
  done
  echo "soak.sh: $1 never said it listens:" >&2
  cat "$1" >&2
  exit 1
}

metrics() {  # the server's /metrics text
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 0
  printf 'GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  tr -d '\r' <&3
  exec 3<&-
}
metric() {  # metric TEXT NAME: its value, empty when absent
  sed -n "s/^$2 \([0-9.e+]*\)$/\1/p" <<<"$1" | sed -n 1p
}

echo "== soak: ${seconds} s, $clients clients through the proxy (delay $delay ms + jitter" \
  "$jitter ms each way, cuts $drop per connection-second, $kills kills a minute, speed" \
  "x$speed), $bots bots (think $think ms, fee $fee); $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"

TZ=UTC "${run[@]}" "$server" --port 0 --db "$work/db/cardhall.db" --dummy-delay 1 \
  --start-coin "$start_coin" --attendance "$attendance" >"$work/server.log" 2>&1 &
server_pid=$!
port=$(wait_for "$work/server.log" '.*listening on 127\.0\.0\.1:\([0-9]*\).*')
"${run[@]}" "$proxy" --target "127.0.0.1:$port" --delay-ms "$delay" --jitter-ms "$jitter" \
  --drop-rate "$drop" --seed "$seed" --report-seconds 60 >"$work/proxy.log" 2>&1 &
proxy_pid=$!
proxy_port=$(wait_for "$work/proxy.log" '.*listening on 127\.0\.0\.1:\([0-9]*\),.*')
start=$(date +%s)
end=$((start + seconds))

if [ "$bots" -ge 4 ]; then
  warmup=$((seconds > 40 ? 10 : 2))
  "${run[@]}" "$bot" --port "$port" --bots "$bots" --threads "$bot_threads" --think "$think" \
    --fee "$fee" --warmup "$warmup" --seconds $((seconds - warmup)) --tag soak \
    >"$work/bots.out" 2>&1 &
  bot_pid=$!
fi

# One client slot: runs the client again whenever it ends (killed or not) until the soak stops.
rooms=("4" "3" "2" "4,team" "4,items" "4")
run_client() {
  local i=$1 dir=$work/clients/$1 n=0 rc pilot
  mkdir -p "$dir"
  while [ ! -e "$work/stop" ]; do
    n=$((n + 1))
    if [ $((i % 4)) = 3 ]; then pilot=computer; else pilot=random:$((seed * 100003 + i * 1009 + n)); fi
    "${run[@]}" "$client" --headless --autopilot "$pilot" --speed "$speed" \
      --room "${rooms[i % ${#rooms[@]}]}" --profile "$dir/profile" \
      --server "ws://127.0.0.1:$proxy_port" >"$dir/run$n.out" 2>&1 &
    echo $! >"$dir/pid"
    rc=0
    wait $! || rc=$?
    echo "$n $rc" >>"$dir/exits"
    [ -e "$work/stop" ] || sleep 1
  done
}
for i in $(seq "$clients"); do
  run_client "$i" 2>"$work/clients/$i.supervisor" &
  supervisors+=($!)
  sleep 0.05  # not all at once: a crowd logging in the same millisecond is a different test
done

# The kills: a random client at random moments, about $kills a minute.
killed=0
while [ "$(date +%s)" -lt "$end" ]; do
  if [ "$kills" -gt 0 ] && [ "$clients" -gt 0 ]; then
    sleep "$(awk -v r="$RANDOM" -v k="$kills" 'BEGIN {printf "%.2f", 60 / k * (0.5 + r / 32767)}')"
    i=$((RANDOM % clients + 1))
    if [ -e "$work/clients/$i/pid" ] && kill -KILL "$(<"$work/clients/$i/pid")" 2>/dev/null; then
      killed=$((killed + 1))
      echo "$(date +%s) $i" >>"$work/kills"
    fi
  else
    sleep 1
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "soak.sh: the server died" >&2
    tail -20 "$work/server.log" >&2
    exit 1
  fi
done

# Stop the players, let the server close their games, then stop it gracefully.
stop_clients
bot_rc=0
[ -n "$bot_pid" ] && { wait "$bot_pid" || bot_rc=$?; }
bot_pid=
for _ in $(seq 300); do
  [ "$(metric "$(metrics)" cardhall_games_running)" = 0 ] && break
  sleep 0.1
done
final=$(metrics)
kill -TERM "$server_pid"
server_rc=0
wait "$server_pid" || server_rc=$?
server_pid=
kill -TERM "$proxy_pid"
wait "$proxy_pid" || true
proxy_pid=
echo "   load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
[ "$server_rc" = 0 ] || fail "the server exited $server_rc on SIGTERM"

# Games
won=$(grep -c ': game [0-9]* won by slot' "$work/server.log" || true)
abandoned=$(grep -c ': game [0-9]* abandoned' "$work/server.log" || true)
seen=$(cat "$work"/clients/*/run*.out 2>/dev/null | grep -c '^result [0-9]*:' || true)
echo "games: $won won, $abandoned abandoned (everyone left), $(metric "$final" cardhall_moves_relayed_total) moves relayed; the clients saw $seen results"
[ "$won" -gt 0 ] || fail "no game was played to the end"

# Client runs: how each ended
runs=$(find "$work/clients" -name 'run*.out' | wc -l)
gave_up=$(cat "$work"/clients/*/exits 2>/dev/null | awk '$2 != 0 && $2 != 137' | wc -l)
echo "clients: $runs runs, $killed killed by the soak, $gave_up ended by themselves with an error"
if [ "$gave_up" -gt 0 ]; then
  for f in "$work"/clients/*/exits; do
    awk '$2 != 0 && $2 != 137 {print $1}' "$f" | while read -r n; do
      # The autopilot's last word says why; a client without one, its last line.
      out=${f%/exits}/run$n.out
      grep '^autopilot: ' "$out" | tail -1 | grep . || tail -1 "$out"
    done
  done | sed 's/[0-9]\{2,\}/N/g' | sort | uniq -c | sort -rn | sed -n '1,8s/^/  /p'
fi

# Desyncs
desyncs=$(metric "$final" cardhall_desyncs_total)
if [ -z "$desyncs" ]; then
  desyncs=0
  desync_note=" (the server has no cardhall_desyncs_total: counted as 0)"
else
  desync_note=""
fi
bot_desyncs=0
if [ -f "$work/bots.out" ]; then
  bot_desyncs=$(sed -n 's/^desyncs \([0-9]*\),.*/\1/p' "$work/bots.out" | sed -n 1p)
  bot_desyncs=${bot_desyncs:-0}
fi
echo "desyncs: server $desyncs$desync_note, bots $bot_desyncs"
[ "$desyncs" = 0 ] || fail "the server counted $desyncs desyncs"
[ "$bot_desyncs" = 0 ] || fail "the bots' tables parted from the server's $bot_desyncs times"

# Cheater removals of honest players
illegal=$(grep -c 'removing user [0-9]*: illegal' "$work/server.log" || true)
timeouts=$(metric "$final" cardhall_turn_timeouts_total)
timeouts=${timeouts:-0}
echo "cheater removals: $illegal for an illegal move, $timeouts for the turn deadline"
if [ "$illegal" -gt 0 ] || [ "$timeouts" -gt 0 ]; then
  fail "honest players were removed as cheaters"
  grep -E 'removing user [0-9]*: illegal|let a turn run past' "$work/server.log" | sed -n '1,5s/^/  /p'
fi

# Tickets: every account's balance against what explains it.
ledger_rc=0
python3 - "$work/db/cardhall.db" "$work/server.log" "$start_coin" "$attendance" <<'PY' || ledger_rc=$?
import json, re, sqlite3, sys
from collections import defaultdict

db, log, start_coin, attendance = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
con = sqlite3.connect(db)

# From the server's log: who won each game and its pot, the departures held back from a game
# (such a player is not paid even when his side wins), the games refunded at the stop.
current, held, won, refunded_at_stop = {}, defaultdict(set), {}, set()
for line in open(log, errors="replace"):
    if m := re.search(r"room (\d+): game (\d+) started", line):
        current[m[1]] = int(m[2])
    elif m := re.search(r"room (\d+): user (\d+) .*, for the game after the next move", line):
        if m[1] in current:
            held[current[m[1]]].add(int(m[2]))
    elif m := re.search(r"room (\d+): game (\d+) won by slot (-?\d+) \(user \d+\), pot (\d+)", line):
        won[int(m[2])] = (int(m[3]), int(m[4]))
        current.pop(m[1], None)
    elif m := re.search(r"room (\d+): game (\d+) (abandoned|refunded)", line):
        if m[3] == "refunded":
            refunded_at_stop.add(int(m[2]))
        current.pop(m[1], None)

people = {}
for seq, coin, att in con.execute(
        "SELECT user_seq, coin, last_attendance FROM accounts WHERE is_dummy = 0"):
    expected = start_coin + (attendance if att else 0)
    people[seq] = (coin, expected)
expected = {seq: e for seq, (c, e) in people.items()}
fees = defaultdict(dict)
for game, seq, fee in con.execute("SELECT game_id, user_seq, fee FROM game_stakes"):
    fees[game][seq] = fee
    if seq in expected:
        expected[seq] -= fee

paid = refunded = unsettled = unexplained = 0
used_items = defaultdict(lambda: defaultdict(int))
for game, state, winner, team, text in con.execute(
        "SELECT game_id, state, winner_seq, is_team, log FROM games"):
    lines = [json.loads(l) for l in (text or "").splitlines() if l.strip()]
    lines = [l.get("msg", l) if isinstance(l.get("msg"), dict) else l for l in lines]
    deal = lines[0] if lines else {}
    seats = [(u or {}).get("user_seq", 0) for u in deal.get("users", [None] * 4)]
    left = {l["left"] for l in lines[1:] if "left" in l}
    for l in lines[1:]:
        if "item_seq" in l and not l.get("is_dummy") and 0 <= l.get("pos", -1) < 4:
            used_items[seats[l["pos"]]][l["item_seq"]] += 1
    if state == "refunded" or game in refunded_at_stop:
        for seq, fee in fees[game].items():
            if seq in expected:
                expected[seq] += fee
                refunded += fee
    elif state == "running":
        unsettled += 1
    elif game in won:
        slot, pot = won[game]
        if slot < 0:
            continue
        side = {slot, slot ^ 2} if team else {slot}
        for s in side:
            seq = seats[s] if s < len(seats) else 0
            if seq in expected and s not in left and seq not in held[game]:
                expected[seq] += pot
                paid += pot
    elif winner:
        unexplained += 1  # settled, yet the log never said who won

# What the shop took: items still held and items used, at their price.
price = dict(con.execute("SELECT item_seq, price FROM items"))
for seq, item, count in con.execute("SELECT user_seq, item_seq, count FROM owned_items"):
    used_items[seq][item] += count
for seq, items in used_items.items():
    if seq in expected:
        expected[seq] -= sum(price.get(i, 0) * n for i, n in items.items())

lost = made = 0
wrong = []
for seq, (coin, _) in people.items():
    d = coin - expected[seq]
    if d:
        wrong.append((seq, coin, expected[seq]))
        lost += max(0, -d)
        made += max(0, d)
total_fees = sum(sum(f.values()) for f in fees.values())
print(f"tickets: {len(people)} players, {total_fees} paid in fees, {paid} won, {refunded} refunded;"
      f" lost {lost}, made from nothing {made}, games left unsettled {unsettled}")
for seq, coin, exp in wrong[:10]:
    print(f"  user {seq}: {coin} tickets, {exp} explained")
if unexplained:
    print(f"  {unexplained} settled games the server's log does not explain")
sys.exit(1 if lost or made or unsettled or unexplained else 0)
PY
[ "$ledger_rc" = 0 ] || fail "tickets do not add up"

# Latency and the proxy's account
if [ -f "$work/bots.out" ]; then
  p50=$(sed -n 's/^relay latency p50 *//p' "$work/bots.out")
  p99=$(sed -n 's/^relay latency p99 *//p' "$work/bots.out")
  echo "server relay latency (bots, direct): p50 ${p50:-?}, p99 ${p99:-?}"
  sed -n 's/^\(games per minute\|relayed moves per s\|connections held\|slowest second\)/bots: \1/p' "$work/bots.out"
  if [ "$bot_rc" -ne 0 ]; then
    fail "the load bot reported a failure (exit $bot_rc)"
    grep -v '^\(bots\|games\|relayed\|slowest\|relay\|desyncs\|connections\)' "$work/bots.out" | sed -n '1,5s/^/  /p'
  fi
fi
sed -n 's/^netproxy: stopped; /proxy: /p' "$work/proxy.log"

if [ "$failed" -ne 0 ]; then
  echo "soak.sh: a target was missed (see FAILED above)" >&2
  exit 1
fi
passed=1
echo "soak: every target met"
