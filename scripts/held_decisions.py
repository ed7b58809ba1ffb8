"""How much a decision held for several frames costs: simple_prediction's own play, asked only
every HOLD frames and held between, against the built-ins asking every frame. It is the
residual policy with every weight zero (which plays exactly as the prediction does) in the
learners' own rollouts, its noise too small to move a float.

    PYTHONPATH=build/test/python python3 scripts/held_decisions.py --holds 1,2,4,8
"""

import argparse
import os
import sys

import numpy as np

from sandlark import _sandlark
from sandlark.env import FRAMES_PER_SECOND

NO_NOISE = -30.0  # the Gaussian's log spread: e^-30 m moves no target a float can hold
EVERY_POINT = 1_000_000  # an episode lasts the whole rollout


def held_share(hold, opponent, matches, minutes, first_seed, threads):
    """The held prediction's points won and lost against opponent, half the matches on each
    side, every match `minutes` long."""
    specs = [(opponent, "right" if i < matches // 2 else "left") for i in range(matches)]
    rollouts = _sandlark.Rollouts(specs, hold, EVERY_POINT, 1, first_seed, threads)
    policy = _sandlark.Policy(np.zeros(_sandlark.policy_forms["residual"], np.float32))
    decisions = int(minutes * 60 * FRAMES_PER_SECOND) // hold
    points = rollouts.collect(policy, NO_NOISE, decisions)["points"]
    return int((points > 0).sum()), int((points < 0).sum())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--holds", default="1,2,4,8", help="frames each decision is held for")
    parser.add_argument("--against", default="simple_prediction,dummy_shooter")
    parser.add_argument("--matches", type=int, default=48, help="half on each side")
    parser.add_argument("--minutes", type=float, default=3.0)
    parser.add_argument("--first-seed", type=int, default=60001)
    parser.add_argument("--threads", type=int, default=0, help="0: every core")
    arguments = parser.parse_args(argv)
    opponents = arguments.against.split(",")
    print(f"seeds from {arguments.first_seed}, {arguments.matches} matches of "
          f"{arguments.minutes:g} minutes, half on each side")
    print("hold  " + "  ".join(f"{name:>26}" for name in opponents))
    for hold in (int(h) for h in arguments.holds.split(",")):
        cells = []
        for opponent in opponents:
            won, lost = held_share(hold, opponent, arguments.matches, arguments.minutes,
                                   arguments.first_seed, arguments.threads or os.cpu_count() or 1)
            cells.append(f"{won:>6}-{lost:<6} share {won / max(1, won + lost):.3f}")
        print(f"{hold:>4}  " + "  ".join(f"{cell:>26}" for cell in cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
