"""render_mode="human" in a real X window (run under xvfb-run): the single and the parallel form
each show the game's own picture in a window on the display while they step, paced at 60 frames
a second, and close() takes the window away. Without a display, one warning, and the match
plays, drawn off screen.
Usage: human_window.py WINDOW_SHOT"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import sandlark

WINDOW_SHOT = sys.argv[1]
checks = {"passed": 0, "failed": 0}


def check(what, holds):
    checks["passed" if holds else "failed"] += 1
    print(("ok: " if holds else "FAIL: ") + what, flush=True)


def visible_windows():
    """This process's windows on the display (by _NET_WM_PID: in Python's UTF-8 locale SDL
    names the window in UTF-8, which xdotool's --name does not read)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(os.getpid())],
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()


def shot(window):
    """The window's picture as an array of (height, width, 3)."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as file:
        subprocess.run([WINDOW_SHOT, window, file.name], check=True, timeout=30)
        data = open(file.name, "rb").read()
    _, size, _, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return np.frombuffer(pixels, np.uint8).reshape(height, width, 3)


def is_sky(picture, x, y):
    r, g, b = (int(c) for c in picture[y, x])
    return b > r + 40 and b > 150


for name, make, step in [
        ("the single form", lambda: sandlark.SandlarkEnv(render_mode="human"),
         lambda env: env.step((0, 8.0))),
        ("the parallel form", lambda: sandlark.SandlarkParallelEnv(render_mode="human"),
         lambda env: env.step({"left": (0, 8.0), "right": (1, 5.0)}))]:
    env = make()
    env.reset(seed=3)
    started = time.monotonic()
    for _ in range(120):
        step(env)
    took = time.monotonic() - started
    windows = visible_windows()
    check(f"{name} shows one window while it steps", len(windows) == 1)
    # Nothing moves beyond the left tower: the sky is there whatever the frame.
    check(f"{name} draws the game's picture: sky beyond the left tower",
          len(windows) == 1 and is_sky(shot(windows[0]), 30, 300))
    check(f"{name} is paced at 60 frames a second (120 frames in {took:.2f} s)", took >= 1.5)
    check(f"{name}'s render() gives nothing, having drawn already", env.render() is None)
    env.close()
    check(f"close() takes {name}'s window away", visible_windows() == [])

# Without a display, as Gymnasium's own environments: one warning, and the match drawn off
# screen. From a fresh interpreter.
no_display = subprocess.run(
    [sys.executable, "-c", "import sandlark\n"
     "for _ in range(2):\n"
     "    env = sandlark.SandlarkEnv(render_mode='human', max_frames=30)\n"
     "    env.reset(seed=1)\n"
     "    while not env.step(env.action_space.sample())[3]: pass\n"
     "    env.close()\n"
     "print('played')"],
    capture_output=True, text=True, timeout=60,
    env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
said = no_display.stderr.strip().splitlines()
check(f"without a display, it plays and warns once ({said})",
      no_display.returncode == 0 and no_display.stdout == "played\n" and
      sum("UserWarning" in line for line in said) == 1 and
      "no window can be shown" in no_display.stderr)

print(f"{checks['passed']} passed, {checks['failed']} failed")
sys.exit(1 if checks["failed"] else 0)
