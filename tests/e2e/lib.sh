# Helpers for driving the real game in an X server (run under xvfb-run).
# Expects $GAME (the binary), $WINDOW_SHOT (the screenshot helper) and the working directory at
# the source tree, where the game finds its assets. Gives a scratch folder $WORK, removed at
# exit, counts checks, and ends the test with a clear message if it outlives its time limit.
#
# Every pixel check holds whatever the machine's speed: it samples where nothing that moves can
# be, waits until a state that must come has come (`check_eventually`), or looks at a frozen
# game whose state is known from how few frames it can have run (`freeze`).

FIND_WINDOW=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/find-window.sh
WORK=$(mktemp -d)
PASSES=0
FAILURES=0
GAME_PID=
WATCHDOG_PID=
LAUNCH=()           # a command to run the game under, such as valgrind
GAME_ARGS=()        # arguments for the game (the arena's --watch and its controllers)
STARTUP_SECONDS=60  # how long its window and its first frame may take to show

cleanup() {
  [ -n "$WATCHDOG_PID" ] && kill "$WATCHDOG_PID" 2>/dev/null
  [ -n "$GAME_PID" ] && kill -9 "$GAME_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' TERM

# time_limit SECONDS: past it, the test fails with one line and ends, the game with it, instead
# of hanging on a game or an X server that stopped answering.
time_limit() {
  local limit=$1 test_pid=$$
  (
    sleep "$limit" >/dev/null 2>&1 &
    sleeper=$!
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    wait "$sleeper"
    echo "FAIL: timed out after $limit s: the game or the X server stopped answering" >&2
    [ -s "$WORK/game.pid" ] && kill -9 "$(cat "$WORK/game.pid")" 2>/dev/null
    kill -TERM "$test_pid"
    pkill -TERM -P "$test_pid"
  ) &
  WATCHDOG_PID=$!
}

# x COMMAND...: an X client call that may not hang the test.
x() { timeout 30 "$@"; }

# find_window SECONDS: the game's window id, once it shows; nothing if the game ends first.
find_window() { "$FIND_WINDOW" "$1" "$GAME_PID"; }

# start_game [PREDICATE ARGS...]: starts the game and waits for its window and first frame, which
# the predicate recognises (by default: the sky shows beyond the left tower).
start_game() {
  local first_frame=("$@")
  [ ${#first_frame[@]} -gt 0 ] || first_frame=(is_sky 30 300)
  "${LAUNCH[@]}" "$GAME" "${GAME_ARGS[@]}" >"$WORK/game.log" 2>&1 &
  GAME_PID=$!
  echo "$GAME_PID" >"$WORK/game.pid"
  WID=$(find_window "$STARTUP_SECONDS")
  [ -n "$WID" ] || { fail "no window appeared within $STARTUP_SECONDS s"; return 1; }
  local deadline=$((SECONDS + STARTUP_SECONDS))
  until first_frame_in_window now "${first_frame[@]}"; do
    ((SECONDS < deadline)) || { fail "the game drew no picture within $STARTUP_SECONDS s"; return 1; }
    sleep 0.2
  done
}

# first_frame_in_window NAME PREDICATE ARGS...: the game's window, found again should it have
# been replaced, moved to the screen's top left (where every size the tests give it fits on the
# screen and can be read) and showing the first frame.
first_frame_in_window() {
  local name=$1
  shift
  WID=$(find_window 5) || return 1
  x xdotool windowmove --sync "$WID" 0 0 2>/dev/null || return 1
  shot "$name" 2>/dev/null && "$1" "$name" "${@:2}"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/game.log" ] && sed 's/^/  game: /' "$WORK/game.log" >&2
  FAILURES=$((FAILURES + 1))
}

pass() { echo "ok: $*"; PASSES=$((PASSES + 1)); }

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

shot() {  # shot NAME: a screenshot of the game's window, without grabbing the X server
  x "$WINDOW_SHOT" "$WID" "$WORK/$1.ppm"
}

# eventually SECONDS PREDICATE ARGS...: takes screenshots named "now" until `PREDICATE now
# ARGS...` holds; fails if it never does within SECONDS.
eventually() {
  local deadline=$((SECONDS + $1)) predicate=$2
  shift 2
  while true; do
    shot now && "$predicate" now "$@" && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

check_eventually() {  # check_eventually DESCRIPTION SECONDS PREDICATE ARGS...
  local what=$1
  shift
  if eventually "$@"; then pass "$what"; else fail "$what (not within $1 s)"; fi
}

# The game stops and its last frame stays on screen; frames_bound says how many frames it can
# have run since a moment, from the wall time: the game never runs more than 60 a second.
freeze() { kill -STOP "$GAME_PID"; FROZEN_AT=$EPOCHREALTIME; }
thaw() { kill -CONT "$GAME_PID"; }
frames_bound() {  # frames_bound SINCE (an EPOCHREALTIME): frames run from then to the freeze
  awk -v a="$1" -v b="$FROZEN_AT" 'BEGIN { printf "%d\n", (b - a) * 60 + 2 }'
}

pixel() {  # pixel NAME X Y: prints "R G B" of a screenshot's pixel
  convert "$WORK/$1.ppm" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

is_rgb() {  # is_rgb NAME X Y R G B [TOLERANCE]
  local tol=${7:-2} r g b
  read -r r g b < <(pixel "$1" "$2" "$3")
  (( ${r}-$4 <= tol && $4-${r} <= tol && ${g}-$5 <= tol && $5-${g} <= tol && ${b}-$6 <= tol && $6-${b} <= tol ))
}

is_sky() { local r g b; read -r r g b < <(pixel "$1" "$2" "$3"); (( b > r + 40 && b > 150 )); }
is_sand() { local r g b; read -r r g b < <(pixel "$1" "$2" "$3"); (( r > b + 40 && r > 150 )); }
is_wood() { local r g b; read -r r g b < <(pixel "$1" "$2" "$3"); (( r > g && g > b && r < 230 )); }
is_black() { is_rgb "$1" "$2" "$3" 0 0 0 0; }
is_not_black() { ! is_black "$@"; }
is_clear_colour() { is_rgb "$1" "$2" "$3" 20 20 20 0; }

# The score, white, in its box at the top centre (nothing that moves reaches those rows).
white='r > 0.9 && g > 0.9 && b > 0.9'
shows_score() { [ -n "$(span "$1" 560 13 160 21 "$white")" ]; }

hold() {  # hold KEY SECONDS
  x xdotool windowfocus --sync "$WID" keydown "$1"
  sleep "$2"
  x xdotool keyup "$1"
}

press() { hold "$1" 0.1; }

# hold_until KEY SECONDS PREDICATE ARGS...: holds the key until the picture shows the predicate.
hold_until() {
  local key=$1 status
  shift
  x xdotool windowfocus --sync "$WID" keydown "$key"
  eventually "$@"
  status=$?
  x xdotool keyup "$key"
  return $status
}

resize() {  # resize WIDTH HEIGHT
  x xdotool windowsize "$WID" "$1" "$2"
}

wait_exit() {  # wait_exit SECONDS: the game's exit status, or 124 if it had to be killed
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$GAME_PID" 2>/dev/null; then
      wait "$GAME_PID"
      return $?
    fi
    sleep 0.1
  done
  kill -CONT "$GAME_PID" 2>/dev/null
  kill "$GAME_PID" 2>/dev/null
  sleep 5
  kill -9 "$GAME_PID" 2>/dev/null
  return 124
}

finish() {
  echo "$PASSES passed, $FAILURES failed"
  [ "$FAILURES" -eq 0 ]
}

# span NAME X Y W H FX: "first last" columns (window coordinates) of the pixels in the box that
# satisfy the ImageMagick fx expression, or nothing when none does.
span() {
  local box
  box=$(convert "$WORK/$1.ppm" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -threshold 50% \
        -format '%@' info: 2>/dev/null)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
  (( BASH_REMATCH[1] > 0 && BASH_REMATCH[1] < $4 )) || return 0
  echo $(($2 + BASH_REMATCH[3])) $(($2 + BASH_REMATCH[3] + BASH_REMATCH[1] - 1))
}
