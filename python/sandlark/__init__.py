"""Sandlark's beach-volleyball match for scripts and learning agents.

    import sandlark
    match = sandlark.Match(seed=1, left="dummy_shooter", right=my_controller)
    match.step_many(600)

A controller is a built-in name ("dummy_shooter", "simple_prediction"), the path of a shared
library with the C ABI of include/sandlark/controller.h, a Python callable taking the mirrored
observation (a float32 array: player x, y, ball x, y, ball vx, vy) and returning
(jump, target_x), or None: the caller then gives that side's action on every step. A library
runs in a sandboxed process of its own; if it fails (crashes, exits, hangs, breaks the
sandbox's rules), the match raises ControllerForfeit and the interpreter carries on.
"""

import os as _os

from . import _sandlark

# The pictures travel with the package, wherever it is imported from.
_sandlark.set_picture_folder(_os.path.join(_os.path.dirname(__file__), "assets"))

from ._sandlark import ControllerForfeit, Match  # noqa: E402
from .env import Box, SandlarkEnv, SandlarkVectorEnv  # noqa: E402
from .tournament import TournamentResult, play_match, tournament  # noqa: E402

BUILT_IN_CONTROLLERS = ("dummy_shooter", "simple_prediction")

__all__ = [
    "BUILT_IN_CONTROLLERS",
    "Box",
    "ControllerForfeit",
    "Match",
    "SandlarkEnv",
    "SandlarkVectorEnv",
    "TournamentResult",
    "play_match",
    "tournament",
]
