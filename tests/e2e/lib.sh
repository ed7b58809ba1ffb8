# Helpers for driving the real game in an X server (run under xvfb-run).
# Expects $GAME (the binary) and the working directory at the source tree, where the game finds
# its assets. Gives a scratch folder $WORK, removed at exit, and counts checks.

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PASSES=0
FAILURES=0

start_game() {
  "$GAME" >"$WORK/game.log" 2>&1 &
  GAME_PID=$!
  WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^Sandlark$' | head -1)
  [ -n "$WID" ] || fail "no window appeared"
  sleep 0.5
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

shot() {  # shot NAME: a screenshot of the game's window
  import -window "$WID" "$WORK/$1.png"
}

pixel() {  # pixel NAME X Y: prints "R G B" of a screenshot's pixel
  convert "$WORK/$1.png" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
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

hold() {  # hold KEY SECONDS
  xdotool windowfocus --sync "$WID" keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

press() { hold "$1" 0.1; }

resize() {  # resize WIDTH HEIGHT, then give the game a few frames to redraw
  xdotool windowsize "$WID" "$1" "$2"
  sleep 0.5
}

wait_exit() {  # wait_exit SECONDS: the game's exit status, or 124 if it is still running
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$GAME_PID" 2>/dev/null; then
      wait "$GAME_PID"
      return $?
    fi
    sleep 0.1
  done
  kill "$GAME_PID" 2>/dev/null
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
  box=$(convert "$WORK/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -threshold 50% \
        -format '%@' info: 2>/dev/null)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
  (( BASH_REMATCH[1] > 0 && BASH_REMATCH[1] < $4 )) || return 0
  echo $(($2 + BASH_REMATCH[3])) $(($2 + BASH_REMATCH[3] + BASH_REMATCH[1] - 1))
}
