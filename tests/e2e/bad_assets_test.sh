#!/usr/bin/env bash
# The real game with broken pictures: every picture missing, empty, truncated, of another format
# under its .png name, or 16384 x 16384. The game starts, plays, draws and exits 0, and its log
# names each broken file once.
# Usage (under xvfb-run): bad_assets_test.sh GAME MAKE_PNG SOURCE_DIR
set -uo pipefail
GAME=$1
MAKE_PNG=$2
SOURCE=$3
source "$(dirname "$0")/lib.sh"
time_limit 400

pictures=(ball flag juice vert_plank ground background tower player_left)
"$MAKE_PNG" 16384 16384 "$WORK/huge.png" || fail "cannot make the huge picture"
convert -size 16x16 xc:orange "BMP:$WORK/other_format.png"

break_pictures() {  # break_pictures HOW DIR: the eight pictures, each broken that way
  local name file
  mkdir -p "$2/assets"
  for name in "${pictures[@]}"; do
    file="$2/assets/$name.png"
    case $1 in
      missing) ;;
      empty) : >"$file" ;;
      truncated) head -c "$(($(stat -c %s "$SOURCE/assets/$name.png") / 2))" "$SOURCE/assets/$name.png" >"$file" ;;
      other_format) cp "$WORK/other_format.png" "$file" ;;
      huge) cp "$WORK/huge.png" "$file" ;;
    esac
  done
}

named_once() {  # named_once LOG: each picture's path appears on exactly one line
  local name
  for name in "${pictures[@]}"; do
    [ "$(grep -c "assets/$name.png" "$1")" -eq 1 ] || { echo "assets/$name.png: $(grep -c "assets/$name.png" "$1") lines" >&2; return 1; }
  done
}

for how in missing empty truncated other_format huge; do
  dir="$WORK/$how"
  break_pictures "$how" "$dir"
  cd "$dir"
  # With every picture broken nothing but the score is drawn over the clear colour.
  start_game is_clear_colour 640 300
  shot "$how"
  check "$how pictures: the game draws (clear colour where the backdrop would be)" is_clear_colour "$how" 640 300
  check "$how pictures: the score still shows" shows_score "$how"
  press Escape
  wait_exit 30
  check "$how pictures: exit status 0" test $? -eq 0
  check "$how pictures: each file named once in the log" named_once "$WORK/game.log"
done
finish
