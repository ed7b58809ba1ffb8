#!/usr/bin/env bash
# Runs each window test again and again and counts the passes, to show that they hold however
# busy the machine is.
#   scripts/repeat-e2e.sh RUNS BUILD_DIR [BUSY] [TEST_REGEX]
# BUSY (default 2) processes spin beside the tests, to keep the cores busy with other work.
# The soak test runs 30 s each time instead of 150 s. Expects BUILD_DIR built by scripts/test.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:?usage: repeat-e2e.sh RUNS BUILD_DIR [BUSY] [TEST_REGEX]}
BUILD=${2:?usage: repeat-e2e.sh RUNS BUILD_DIR [BUSY] [TEST_REGEX]}
BUSY=${3:-2}
REGEX=${4:-_e2e$}
[[ $RUNS =~ ^[1-9][0-9]*$ && $BUSY =~ ^[0-9]+$ ]] || { echo "repeat-e2e.sh: RUNS and BUSY are whole numbers" >&2; exit 2; }

spinners=()
for ((i = 0; i < BUSY; i++)); do
  (while :; do :; done) &
  spinners+=($!)
done
trap 'kill "${spinners[@]}" 2>/dev/null' EXIT

logs=$(mktemp -d /tmp/sandlark-repeat.XXXXXX)
export SANDLARK_SOAK_SECONDS=30
for name in $(ctest --test-dir "$BUILD" -N -R "$REGEX" | awk '/Test +#/ {print $3}'); do
  passed=0
  for ((run = 1; run <= RUNS; run++)); do
    if ctest --test-dir "$BUILD" -R "^$name\$" --output-on-failure >"$logs/$name-$run.log" 2>&1; then
      passed=$((passed + 1))
      rm -f "$logs/$name-$run.log"
    else
      echo "$name run $run failed: $logs/$name-$run.log"
    fi
  done
  echo "$name: $passed of $RUNS passed"
done
