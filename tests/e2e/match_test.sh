#!/usr/bin/env bash
# The real game left alone: the score changes by itself.
# Usage (under xvfb-run): match_test.sh GAME SOURCE_DIR
set -uo pipefail
GAME=$1
cd "$2"
source "$(dirname "$0")/lib.sh"

score_region() { convert "$WORK/$1.png" -crop 120x21+580+13 +repage "$WORK/$1-score.png"; }
same_score() { compare -metric AE "$WORK/$1-score.png" "$WORK/$2-score.png" null: 2>/dev/null; }

start_game
shot first
score_region first
# A point comes about every 30 s; the longest rallies measured headless last a little over 2 min.
changed=false
for ((i = 0; i < 36; i++)); do
  sleep 5
  shot later
  score_region later
  # The ball can fly through the score's rows: a new score also stands a second later.
  if ! same_score first later; then
    sleep 1
    shot again
    score_region again
    if same_score later again; then changed=true; break; fi
  fi
done
check "the score changes without anyone at the keyboard (after $((i * 5 + 5)) s)" $changed
check "still running" kill -0 "$GAME_PID"
press Escape
wait_exit 10
check "Escape ends the run with status 0" test $? -eq 0
finish
