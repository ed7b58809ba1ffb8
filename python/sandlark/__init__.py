"""Sandlark's beach-volleyball match for scripts and learning agents.

    import sandlark
    match = sandlark.Match(seed=1, left="dummy_shooter", right=my_controller)
    match.step_many(600)

A controller is a built-in name (BUILT_IN_CONTROLLERS: {built_ins}), the path of a policy's weights file (".weights", as training writes them), the
path of a shared library with the C ABI of include/sandlark/controller.h, a sandlark.Policy (a
learned policy from its weights, played in C++), a Python callable taking what a controller of
the game sees (a float32 array of the first six of observation_names: its player's and the
ball's position and the ball's velocity, mirrored) and returning (jump, target_x), or None: the
caller then gives that side's action on every step. A library runs in a sandboxed process of
its own; if it fails (crashes, exits, hangs, breaks the sandbox's rules), the match raises
ControllerForfeit and the interpreter carries on.
"""

import os as _os

from . import _sandlark

# The pictures travel with the native part, wherever it is imported from (in an editable install
# the Python files stay in the source tree and the native part is installed).
_sandlark.set_picture_folder(_os.path.join(_os.path.dirname(_sandlark.__file__), "assets"))

from ._sandlark import ControllerForfeit, Match, Policy  # noqa: E402
from .env import (ResetNeeded, SandlarkEnv, SandlarkParallelEnv,  # noqa: E402
                  SandlarkSelfPlayVectorEnv, SandlarkVectorEnv, observation_names)
from .spaces import Box  # noqa: E402
from .tournament import TournamentResult, play_match, tournament  # noqa: E402

BUILT_IN_CONTROLLERS = tuple(_sandlark.built_in_controllers())
__doc__ = __doc__.replace("{built_ins}", ", ".join(f'"{name}"' for name in BUILT_IN_CONTROLLERS))
# A Policy's forms by their number of weights: "residual" adjusts the simple prediction (the
# champion's), "plain" is a network over the whole view alone (the apprentice's), "guided" the
# same network over the residual form's features, the prediction's answer among them.
POLICY_FORMS = dict(_sandlark.policy_forms)


def champion():
    """The built-in champion as a Policy (its weights are data/champion.weights)."""
    return Policy(_sandlark.built_in_weights("champion"))


def apprentice():
    """The built-in apprentice as a Policy (its weights are data/apprentice.weights)."""
    return Policy(_sandlark.built_in_weights("apprentice"))


__all__ = [
    "BUILT_IN_CONTROLLERS",
    "POLICY_FORMS",
    "Box",
    "ControllerForfeit",
    "Match",
    "Policy",
    "ResetNeeded",
    "SandlarkEnv",
    "SandlarkParallelEnv",
    "SandlarkSelfPlayVectorEnv",
    "SandlarkVectorEnv",
    "TournamentResult",
    "apprentice",
    "champion",
    "observation_names",
    "play_match",
    "tournament",
]
