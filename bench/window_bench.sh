#!/usr/bin/env bash
# The game's window under Xvfb on raylib against the same frames in an SDL window, Python's
# rgb_array frames (the headless backend, in memory), and the game's start-up, in one run.
# Usage (from the source tree): window_bench.sh BUILD_DIR PYTHON [FRAMES]
set -euo pipefail
build=$1
python=$2
frames=${3:-1200}
# Each program gets an X server of its own, as a person's desktop would give the game its own.
for backend in raylib headless; do
  echo "== $backend window (1280 x 720, Xvfb, llvmpipe)"
  xvfb-run -a -s "-noreset -screen 0 1400x800x24" "$build/bench/window_bench_$backend" "$frames"
done

echo "== the game, from exec to its window on screen (5 starts)"
xvfb-run -a -s "-noreset -screen 0 1400x800x24" bash -c '
  for i in 1 2 3 4 5; do
    start=$EPOCHREALTIME
    "$1" >/dev/null 2>&1 &
    game=$!
    xdotool search --sync --onlyvisible --name "^Sandlark\$" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" "BEGIN { printf \"%.0f ms\n\", (b - a) * 1000 }"
    kill "$game"; wait "$game" 2>/dev/null || true
  done' _ "$build/sandlark"

echo "== Python rgb_array frames (headless backend, no display)"
env -u DISPLAY PYTHONPATH="$build/python" "$python" - "$frames" <<'PY'
import sys, time
import gymnasium as gym
import sandlark  # noqa: F401
frames = int(sys.argv[1])
env = gym.make("Sandlark-v0", render_mode="rgb_array")
env.reset(seed=1)
start = time.perf_counter()
for _ in range(frames):
    env.step(env.action_space.sample())
    env.render()
print(f"step and render: {frames / (time.perf_counter() - start):.0f} frames per second")
env.close()
PY
