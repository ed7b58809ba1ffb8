"""Gymnasium's check_env with its defaults, every render mode included, and PettingZoo's
render_test: on a display (run under xvfb-run) in a fresh process and after an environment that
drew off screen, and with no display at all, where human mode draws off screen after one
warning. Usage: checkers.py fresh|after-rgb-array|headless"""

import os
import sys
import warnings

import gymnasium
from gymnasium.utils.env_checker import check_env
from pettingzoo.test import render_test

import sandlark
from sandlark import sandlark_v0

if sys.argv[1] == "after-rgb-array":
    drawn = sandlark.SandlarkEnv(render_mode="rgb_array")
    drawn.reset(seed=1)
    assert drawn.render().shape == (720, 1280, 3)

if sys.argv[1] == "headless":
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        check_env(gymnasium.make("Sandlark-v0"))
        render_test(lambda render_mode=None: sandlark_v0.env(render_mode=render_mode,
                                                             max_points=1, max_frames=60))
    ours = [str(w.message) for w in caught if "no window can be shown" in str(w.message)]
    assert len(ours) == 1, [str(w.message) for w in caught]
    print("check_env and render_test passed (headless)")
    sys.exit(0)

check_env(gymnasium.make("Sandlark-v0"))  # warns only that make() wrapped it
for made in (gymnasium.make("Sandlark-v0").unwrapped,
             gymnasium.make("Sandlark-v0", view="scaled").unwrapped):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check_env(made)
render_test(lambda render_mode=None: sandlark_v0.env(render_mode=render_mode, max_points=1,
                                                     max_frames=60))
print(f"check_env and render_test passed ({sys.argv[1]})")
