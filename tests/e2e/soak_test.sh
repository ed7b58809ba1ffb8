#!/usr/bin/env bash
# The real game for minutes under a window manager, with keys pressed at random (arrows, comma,
# period, R), the window resized to odd sizes down to 1 x 1, minimised and restored: it keeps
# drawing, never dies, and exits 0 on Escape.
# Usage (under xvfb-run): soak_test.sh GAME SOURCE_DIR [SECONDS]
set -uo pipefail
GAME=$1
cd "$2"
SECONDS_TO_RUN=${3:-150}
source "$(dirname "$0")/lib.sh"

openbox >/dev/null 2>&1 &
WM_PID=$!
trap 'kill $WM_PID 2>/dev/null; rm -rf "$WORK"' EXIT
sleep 1

start_game
RANDOM=7  # the same sequence every run
keys=(Left Right Up Down comma period r)
sizes=("1 1" "3 7" "333 777" "1280 720" "1000 1000" "2000 300" "641 359" "100 1000")
letterboxed() {  # letterboxed W H: after a resize the picture is redrawn with its bars
  resize "$1" "$2"
  shot box
  local geometry x0 y0 w h
  read -r w h < <(xdotool getwindowgeometry --shell "$WID" | awk -F= '/WIDTH|HEIGHT/ {print $2}' | xargs)
  # The picture is 16:9 and centred: its centre is never black, a bar's middle always is.
  is_not_black box $((w / 2)) $((h / 2)) || return 1
  if ((w * 9 > h * 16 + 32)); then is_black box 1 $((h / 2)); elif ((h * 16 > w * 9 + 32)); then is_black box $((w / 2)) 1; fi
}

deadline=$((SECONDS + SECONDS_TO_RUN))
rounds=0
alive=true
while ((SECONDS < deadline)); do
  for ((i = 0; i < 8; i++)); do
    hold "${keys[RANDOM % ${#keys[@]}]}" "0.$((RANDOM % 4 + 1))"
  done
  size=${sizes[RANDOM % ${#sizes[@]}]}
  xdotool windowsize "$WID" $size
  sleep 0.3
  if ((rounds % 3 == 0)); then
    xdotool windowminimize "$WID"
    sleep 1
    xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowmap "$WID"
    sleep 0.5
  fi
  kill -0 "$GAME_PID" 2>/dev/null || { alive=false; break; }
  rounds=$((rounds + 1))
done
check "alive after $rounds rounds of random keys, resizes and minimising" $alive
check "still draws, letter-boxed, in a tall window" letterboxed 500 900
check "still draws, letter-boxed, in a wide window" letterboxed 1500 400
press Escape
wait_exit 10
check "Escape ends the run with status 0" test $? -eq 0
check "nothing but pictures in the log" test -z "$(grep -v -i 'warning: assets' "$WORK/game.log")"
finish
