#!/usr/bin/env bash
# The native suite (build/, made by the first step of tests/all.sh) run again
# with two tests at a time while busy loops keep every core full, as CI
# machines often are: a test that passes only on a quiet machine fails here.
#
#   tests/load.sh [repeats, default 1 [busy loops, default twice the cores]]
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-1}
loops=${2:-$(( $(nproc) * 2 ))}

busy=()
stop_busy() {
  if [ ${#busy[@]} -gt 0 ]; then kill "${busy[@]}" 2>/dev/null || true; wait "${busy[@]}" 2>/dev/null || true; fi
  busy=()
}
trap stop_busy EXIT
for _ in $(seq "$loops"); do
  # Bounded, should this script itself be killed before its trap runs.
  timeout 3600 sh -c 'while :; do :; done' &
  busy+=($!)
done
echo "load: $loops busy loops, the suite $repeats time(s) with -j2"
ctest --preset ci -j2 --repeat "until-fail:$repeats"
