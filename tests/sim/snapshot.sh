#!/usr/bin/env bash
# Writes every output of cardhall-sim over many decks and room kinds into a folder, so two
# builds can be compared byte for byte (diff -r) when a change must not alter any decision:
#   tests/sim/snapshot.sh BUILD/tools/sim/cardhall-sim OUT [DECKS]
# Per deck and room kind: play's trace and result, its replay log, and the replay of that log
# as the server's copy checks it and as a client applies it. bench's counts (not its rates) too.
set -euo pipefail
sim=$1 out=$2 decks=${3:-200}
[ -x "$sim" ] || { echo "not an executable: $sim" >&2; exit 2; }
mkdir -p "$out"
# name|options; the last one has a dummy leave mid-game.
kinds=(
  "two|--seats L,D,-,-"
  "gap|--seats D,-,L,D"
  "four|--seats D,L,D,D"
  "items3|--seats D,D,L,D --items --channel 3"
  "items7|--seats L,D,D,D --items --channel 7 --fee 1"
  "teamitems|--seats D,D,D,L --team --items --channel 5"
  "leave|--seats L,D,D,D --leave 2:9 --leave 3:20"
)
for k in "${kinds[@]}"; do
  name=${k%%|*} opts=${k#*|}
  for ((d = 0; d < decks; d++)); do
    f=$out/$name-$d
    # shellcheck disable=SC2086
    "$sim" play --seed $((900000 + d)) --win-pos $((d % 4)) $opts --trace --names \
      --log "$f.log" >"$f.play" 2>&1 || echo "rc $?" >>"$f.play"
    "$sim" replay "$f.log" >"$f.replay" 2>&1 || echo "rc $?" >>"$f.replay"
    "$sim" replay --as-client "$f.log" >"$f.client" 2>&1 || echo "rc $?" >>"$f.client"
  done
done
for p in 2 3 4; do
  "$sim" bench --games 300 --seed 7 --players $p | grep -v "/s" | sed "s/, seconds: [0-9.]*//" >"$out/bench-$p"
done
