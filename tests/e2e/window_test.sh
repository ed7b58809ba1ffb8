#!/usr/bin/env bash
# The real game in a real X window: what it shows, how it scales, how it ends.
# Usage (under xvfb-run): window_test.sh GAME CLOSE_WINDOW SOURCE_DIR
set -uo pipefail
GAME=$1
CLOSE_WINDOW=$2
cd "$3"
source "$(dirname "$0")/lib.sh"

start_game
read -r width height < <(xdotool getwindowgeometry --shell "$WID" | awk -F= '/WIDTH|HEIGHT/ {print $2}' | xargs)
check "window is 1280 x 720" test "$width x $height" = "1280 x 720"
check "window is titled Sandlark" test "$(xdotool getwindowname "$WID")" = "Sandlark"

shot start
check "sky above the court" is_sky start 560 350
check "sand at the bottom" is_sand start 640 705
check "net post standing at the centre" is_wood start 640 600
check "left tower's hut" is_rgb start 120 130 244 241 234 20
check "right tower mirrors the left" is_rgb start 1160 130 244 241 234 20

# The players on the sand of their halves, both facing the net: the left picture as drawn, the
# right one mirrored. Their bodies fill rows 646 to 668, their eyes rows 649 to 657.
green='g > r + 0.15 && g > b + 0.1'
white='r > 0.9 && g > 0.9 && b > 0.9'
player_faces() {  # player_faces X0 WIDTH SIDE: the body in that part, its eye towards the net
  local body eye first last
  body=$(span start "$1" 658 "$2" 10 "$green")
  [ -n "$body" ] || { echo "no player between x $1 and $(($1 + $2))" >&2; return 1; }
  read -r first last <<<"$body"
  eye=$(span start "$first" 649 $((last - first + 1)) 9 "$white")
  [ -n "$eye" ] || { echo "no eye on the player at x $first..$last" >&2; return 1; }
  read -r eye_first eye_last <<<"$eye"
  if [ "$3" = left ]; then (( eye_first + eye_last > first + last )); else (( eye_first + eye_last < first + last )); fi
}
check "left player on the left half, facing right" player_faces 170 460 left
check "right player on the right half, mirrored to face left" player_faces 650 460 right
check "score at the top centre" is_rgb start 610 20 255 255 255 0

# R serves at once from above the net: the ball's yellow panels show there (world x in [-1, 1),
# y in [9, 15) is window x 616 to 664, rows 312 to 455; it falls and drifts a little meanwhile).
yellow='r > 0.9 && g > 0.7 && b < 0.35'
ball_above_net() { [ -n "$(span "$1" 570 290 140 200 "$yellow")" ]; }
press r
shot served
check "after R the ball is above the net" ball_above_net served
# Held for a second, R serves once: the ball has long left the serving spot when it is let go.
hold r 1.2
shot held
check "holding R serves once" eval '! ball_above_net held'

# The view pans down: below the sand the clear colour shows; back up restores the picture.
hold Down 2
shot panned
check "panning down shows the clear colour below the sand" is_rgb panned 640 700 20 20 20 0
hold Up 2
hold comma 1.5
shot zoomed_out
check "zooming out shows the clear colour around the court" is_rgb zoomed_out 5 5 20 20 20 0
hold period 1.5

resize 1000 1000
shot tall
check "tall window: black bar above" is_black tall 500 100
check "tall window: black bar below" is_black tall 500 900
check "tall window: picture in the middle" is_not_black tall 500 500
check "tall window: picture starts at row 219" is_not_black tall 500 220
check "tall window: bar ends at row 218" is_black tall 500 217
resize 2000 720
shot wide
check "wide window: black bars left and right" is_black wide 100 360
check "wide window: black bar right" is_black wide 1900 360
check "wide window: picture in the middle" is_not_black wide 1000 360

press Escape
wait_exit 10
check "Escape ends the run with status 0" test $? -eq 0
check "every picture loaded" test -z "$(grep -i warning "$WORK/game.log")"

start_game
"$CLOSE_WINDOW" "$WID"
wait_exit 10
check "the close button ends the run with status 0" test $? -eq 0

# Without a display the game says so in one line and fails.
DISPLAY= SDL_VIDEODRIVER=x11 "$GAME" >"$WORK/nodisplay.log" 2>&1
status=$?
check "no display: non-zero exit status" test "$status" -ne 0
check "no display: one line says why" test "$(wc -l <"$WORK/nodisplay.log")" -eq 1

finish
