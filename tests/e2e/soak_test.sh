#!/usr/bin/env bash
# The real game for minutes under a window manager, with keys pressed at random (arrows, comma,
# period, R), the window resized to odd sizes down to 1 x 1, minimised and restored: it keeps
# drawing, never dies, and exits 0 on Escape.
# Usage (under xvfb-run): soak_test.sh GAME SOURCE_DIR [SECONDS]
set -uo pipefail
GAME=$1
cd "$2"
SECONDS_TO_RUN=${SANDLARK_SOAK_SECONDS:-${3:-150}}  # the environment may shorten it
source "$(dirname "$0")/lib.sh"
time_limit $((SECONDS_TO_RUN + 240))

openbox >/dev/null 2>&1 &
WM_PID=$!
trap 'kill $WM_PID 2>/dev/null; cleanup' EXIT
sleep 1

start_game
RANDOM=7  # the same sequence every run
keys=(Left Right Up Down comma period r)
sizes=("1 1" "3 7" "333 777" "1280 720" "1000 1000" "2000 300" "641 359" "100 1000")
# letterboxed NAME: the picture in the window as it is now, redrawn with its bars
letterboxed() {
  local w h
  read -r w h < <(x xdotool getwindowgeometry --shell "$WID" | awk -F= '/WIDTH|HEIGHT/ {print $2}' | xargs)
  # The picture is 16:9 and centred: its centre is never black, a bar's middle always is.
  is_not_black "$1" $((w / 2)) $((h / 2)) || return 1
  if ((w * 9 > h * 16 + 32)); then is_black "$1" 1 $((h / 2)); elif ((h * 16 > w * 9 + 32)); then is_black "$1" $((w / 2)) 1; fi
}

deadline=$((SECONDS + SECONDS_TO_RUN))
rounds=0
alive=true
while ((SECONDS < deadline)); do
  for ((i = 0; i < 8; i++)); do
    hold "${keys[RANDOM % ${#keys[@]}]}" "0.$((RANDOM % 4 + 1))"
  done
  size=${sizes[RANDOM % ${#sizes[@]}]}
  x xdotool windowsize "$WID" $size
  sleep 0.3
  if ((rounds % 3 == 0)); then
    x xdotool windowminimize "$WID"
    sleep 1
    x xdotool windowactivate --sync "$WID" 2>/dev/null || x xdotool windowmap "$WID"
    sleep 0.5
  fi
  kill -0 "$GAME_PID" 2>/dev/null || { alive=false; break; }
  rounds=$((rounds + 1))
done
check "alive after $rounds rounds of random keys, resizes and minimising" $alive
resize 500 900
check_eventually "still draws, letter-boxed, in a tall window" 30 letterboxed
resize 1500 400
check_eventually "still draws, letter-boxed, in a wide window" 30 letterboxed
press Escape
wait_exit 30
check "Escape ends the run with status 0" test $? -eq 0
check "nothing but pictures in the log" test -z "$(grep -v -i 'warning: assets' "$WORK/game.log")"
finish
