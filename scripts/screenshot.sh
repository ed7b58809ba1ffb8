#!/usr/bin/env bash
# Makes the README's picture again: the real game in a window under Xvfb, a few seconds in.
#   scripts/screenshot.sh [SECONDS]     writes docs/screenshot.png
set -euo pipefail
cd "$(dirname "$0")/.."
WAIT=${1:-4}
[[ $WAIT =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "screenshot.sh: SECONDS must be a number" >&2; exit 2; }
scripts/install-deps.sh test
cmake -S . -B build/test >/dev/null
cmake --build build/test -j"$(nproc)" --target sandlark window_shot >/dev/null
mkdir -p docs
export WAIT
xvfb-run -a -s "-noreset -screen 0 1600x900x24" bash -s <<'SHOT'
set -euo pipefail
./build/test/sandlark >/dev/null 2>&1 &
game=$!
trap 'kill $game 2>/dev/null' EXIT
wid=$(scripts/find-window.sh 30 "$game")
timeout 10 xdotool windowmove --sync "$wid" 0 0
sleep "$WAIT"
shot=$(mktemp --suffix=.ppm)
timeout 30 ./build/test/tests/window_shot "$wid" "$shot"
convert "$shot" -strip docs/screenshot.png
rm -f "$shot"
SHOT
echo "wrote docs/screenshot.png"
