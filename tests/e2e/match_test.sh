#!/usr/bin/env bash
# The real game left alone: the score changes by itself.
# Usage (under xvfb-run): match_test.sh GAME SOURCE_DIR
set -uo pipefail
GAME=$1
cd "$2"
source "$(dirname "$0")/lib.sh"
time_limit 600

score_region() { convert "$WORK/$1.ppm" -crop 120x21+580+13 +repage "$WORK/$1-score.png"; }
same_score() { compare -metric AE "$WORK/$1-score.png" "$WORK/$2-score.png" null: 2>/dev/null; }

start_game
shot first
score_region first
# The first point comes after 45 s of play, later on a machine too busy to keep 60 frames a
# second; the longest rallies measured headless last a little over 2 min. A new score must stand
# a second later.
changed=false
started=$SECONDS
while ((SECONDS - started < 500)); do
  sleep 2
  shot later
  score_region later
  if ! same_score first later; then
    sleep 1
    shot again
    score_region again
    if same_score later again; then changed=true; break; fi
  fi
done
check "the score changes without anyone at the keyboard (after $((SECONDS - started)) s)" $changed
check "still running" kill -0 "$GAME_PID"
press Escape
wait_exit 30
check "Escape ends the run with status 0" test $? -eq 0
finish
