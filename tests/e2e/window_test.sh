#!/usr/bin/env bash
# The real game in a real X window: what it shows, how it scales, how it ends.
# Usage (under xvfb-run): window_test.sh GAME CLOSE_WINDOW SOURCE_DIR
set -uo pipefail
GAME=$1
CLOSE_WINDOW=$2
cd "$3"
source "$(dirname "$0")/lib.sh"
time_limit 300

start_game
read -r width height < <(x xdotool getwindowgeometry --shell "$WID" | awk -F= '/WIDTH|HEIGHT/ {print $2}' | xargs)
check "window is 1280 x 720" test "$width x $height" = "1280 x 720"
check "window is titled Sandlark" test "$(x xdotool getwindowname "$WID")" = "Sandlark"

# Beyond the walls and below the sand nothing moves; the towers stand beyond the walls too.
shot start
check "sky beyond the left tower" is_sky start 30 300
check "sand at the bottom" is_sand start 640 705
check "left tower's hut" is_rgb start 120 130 244 241 234 20
check "right tower mirrors the left" is_rgb start 1160 130 244 241 234 20
check "score at the top centre" shows_score start
# The post swings when the ball strikes it, and springs back upright.
check_eventually "net post standing at the centre" 30 is_wood 640 640

# The players on the sand of their halves, both facing the net: the left picture as drawn, the
# right one mirrored. Standing, their bodies fill rows 646 to 668, their eyes rows 649 to 657;
# they jump now and then, so this waits for a moment when they stand.
green='g > r + 0.15 && g > b + 0.1'
player_faces() {  # player_faces NAME X0 WIDTH SIDE: the body in that part, its eye towards the net
  local body eye first last eye_first eye_last
  body=$(span "$1" "$2" 658 "$3" 10 "$green")
  [ -n "$body" ] || return 1
  read -r first last <<<"$body"
  eye=$(span "$1" "$first" 649 $((last - first + 1)) 9 "$white")
  [ -n "$eye" ] || return 1
  read -r eye_first eye_last <<<"$eye"
  if [ "$4" = left ]; then (( eye_first + eye_last > first + last )); else (( eye_first + eye_last < first + last )); fi
}
check_eventually "left player on the left half, facing right" 30 player_faces 170 460 left
check_eventually "right player on the right half, mirrored to face left" 30 player_faces 650 460 right

# R serves at once from above the net: world x in [-1, 1), y in [9, 15), at 4 m/s sideways. The
# box below is where the ball's yellow panels show for 25 frames after a serve (window x 570 to
# 710, rows 290 to 490). The game is frozen right after the key goes down, so that the frames it
# can have run since are few enough; a moment too slow for that is tried again.
yellow='r > 0.9 && g > 0.7 && b < 0.35'
ball_above_net() { [ -n "$(span "$1" 570 290 140 200 "$yellow")" ]; }
ball_elsewhere() { ! ball_above_net "$1"; }
serve_seen=false
for ((try = 1; try <= 5; try++)); do
  eventually 60 ball_elsewhere || break
  x xdotool windowfocus --sync "$WID" keydown r
  since=$EPOCHREALTIME
  sleep 0.15
  freeze
  shot served
  thaw
  frames=$(frames_bound "$since")
  if ((frames <= 25)); then
    ball_above_net served && serve_seen=true
    break
  fi
  x xdotool keyup r
  echo "note: $frames frames may have passed since R went down; trying again"
done
check "after R the ball is above the net" $serve_seen
# Held down, R serves once: the ball leaves the serving spot while the key stays down.
check_eventually "holding R serves once" 30 ball_elsewhere
x xdotool keyup r

# The view pans down until the clear colour shows below the sand, and back up; zooming out shows
# it around the court.
x xdotool windowfocus --sync "$WID"
check "panning down shows the clear colour below the sand" hold_until Down 60 is_clear_colour 640 700
check "panning back up brings the sand back" hold_until Up 60 is_sand 640 705
check "zooming out shows the clear colour around the court" hold_until comma 60 is_clear_colour 5 5
check "zooming back in fills the corner with sky" hold_until period 60 is_sky 5 5

# Letter-boxing: once the game has redrawn at the new size, the bars and the picture are exact.
resized() {  # resized NAME WIDTH HEIGHT LAYOUT: the first picture at that size in that layout
  resize "$2" "$3"
  eventually 30 "$4" && cp "$WORK/now.ppm" "$WORK/$1.ppm"
}
tall_layout() { is_black "$1" 500 100 && is_black "$1" 500 900 && is_not_black "$1" 500 500; }
resized tall 1000 1000 tall_layout
check "tall window: black bar above" is_black tall 500 100
check "tall window: black bar below" is_black tall 500 900
check "tall window: picture in the middle" is_not_black tall 500 500
check "tall window: picture starts at row 219" is_not_black tall 500 220
check "tall window: bar ends at row 218" is_black tall 500 217
wide_layout() { is_black "$1" 100 360 && is_black "$1" 1900 360 && is_not_black "$1" 1000 360; }
resized wide 2000 720 wide_layout
check "wide window: black bars left and right" is_black wide 100 360
check "wide window: black bar right" is_black wide 1900 360
check "wide window: picture in the middle" is_not_black wide 1000 360

press Escape
wait_exit 30
check "Escape ends the run with status 0" test $? -eq 0
check "every picture loaded" test -z "$(grep -i warning "$WORK/game.log")"

start_game
x "$CLOSE_WINDOW" "$WID"
wait_exit 30
check "the close button ends the run with status 0" test $? -eq 0

# Started as a user would, with no driver named: without a display, and with a display that
# names no X server, the game says so in one line and exits 1 at once.
no_server=:$((900 + RANDOM % 99))
while [ -e "/tmp/.X11-unix/X${no_server#:}" ]; do no_server=:$((${no_server#:} + 1)); done
for display in unset "$no_server"; do
  if [ "$display" = unset ]; then
    env -u SDL_VIDEODRIVER -u DISPLAY timeout 30 "$GAME" >"$WORK/nodisplay.log" 2>&1
  else
    env -u SDL_VIDEODRIVER DISPLAY="$display" timeout 30 "$GAME" >"$WORK/nodisplay.log" 2>&1
  fi
  status=$?
  check "DISPLAY $display: exit status 1 (got $status)" test "$status" -eq 1
  check "DISPLAY $display: one line says why" test "$(wc -l <"$WORK/nodisplay.log")" -eq 1
done
sed 's/^/  the game said: /' "$WORK/nodisplay.log"

finish
