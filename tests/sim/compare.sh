#!/usr/bin/env bash
# Compares a build's cardhall-sim with a snapshot that tests/sim/snapshot.sh wrote earlier:
#   tests/sim/compare.sh BUILD/tools/sim/cardhall-sim BASELINE [DECKS]
# Exits 0 when every output is byte-identical, else names the files that differ.
set -euo pipefail
sim=$1 base=$2 decks=${3:-200}
here=$(cd "$(dirname "$0")" && pwd)
now=$(mktemp -d)
trap 'rm -rf "$now"' EXIT
"$here/snapshot.sh" "$sim" "$now" "$decks"
if diff -rq "$base" "$now" >"$now.diff"; then
  echo "identical: $(find "$base" -type f | wc -l) files"
  rm -f "$now.diff"
else
  head -20 "$now.diff"
  echo "$(wc -l <"$now.diff") files differ"
  rm -f "$now.diff"
  exit 1
fi
