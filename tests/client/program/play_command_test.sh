#!/usr/bin/env bash
# ./cardhall play explains itself and refuses bad settings before it installs, builds or
# starts anything: each case must answer at once with the setting's name.
set -u
cardhall=$1
fail=0

expect() {  # expect RC PATTERN ARGS...
  local want=$1 pattern=$2 out rc
  shift 2
  # Bounded: a setting let through by mistake would go on to build and start the game.
  out=$(timeout 20 "$cardhall" play "$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" != "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAIL: play $* -> rc $rc (want $want), output: $out"
    fail=1
  fi
}

expect 0 "usage: ./cardhall play" --help
expect 0 "--dummy-delay S" -h
expect 1 "unknown flag --nope" --nope
expect 1 "--games takes a count from 1, not '0'" --games 0
expect 1 "--games takes a count from 1, not 'x'" --games=x
expect 1 "--speed takes a number from 1 to 1000, not '0.5'" --speed 0.5
expect 1 "--speed takes a number from 1 to 1000, not '1001'" --speed 1001
expect 1 "--speed needs a value" --speed=
expect 1 "--dummy-delay takes seconds from 0 to 86400, not '-1'" --dummy-delay -1
expect 1 "--dummy-delay is a setting of the local server" --server ws://h:1 --dummy-delay 5
expect 1 "--server takes a ws:// or wss:// URL" --server http://h:1
expect 1 "--profile needs a value" --profile
exit $fail
