"""Which half of a policy loses its points: where it runs or when it jumps. Each side of the
policy's action is played with the other side taken from simple_prediction, which sees the same
view: the policy, its run with the prediction's jump, the prediction's run with its jump, and
the prediction itself. Then how often each jumps, by how far the ball is, while it could.

    PYTHONPATH=build/test/python python3 scripts/run_or_jump.py --policy apprentice
"""

import argparse
import sys

import numpy as np

import sandlark
from sandlark import _sandlark
from sandlark.env import FRAMES_PER_SECOND
from sandlark.training import read_weights

RESIDUAL = _sandlark.residual_form
NAMES = list(_sandlark.observation_names)
PLAYERS = (("policy", "policy"), ("policy", "prediction"), ("prediction", "policy"),
           ("prediction", "prediction"))
DISTANCES = (0.0, 2.0, 4.0, 8.0, np.inf)  # from the player to the ball, metres


def policy_named(name):
    """A learned built-in by its name, or the policy in a weights file."""
    try:
        return sandlark.Policy(_sandlark.built_in_weights(name))
    except ValueError:
        try:
            return sandlark.Policy(read_weights(name))
        except OSError as error:
            raise ValueError(f"no learned built-in nor weights file {name!r} ({error.strerror})")


def prediction_action(view):
    """simple_prediction's answer to a view, as the residual form reads it: (jump, target)."""
    features = _sandlark.residual_features(view[None].astype(np.float32))[0]
    return (bool(features[RESIDUAL["target_feature"] + 1] > 0.5),
            float(features[RESIDUAL["target_feature"]] * RESIDUAL["feature_scale"]))


def play(policy, run_by, jump_by, opponent, seeds, minutes):
    """Points won and lost over the seeds, each from both sides, and every view met with
    whether each of the two would jump at it."""
    won = lost = 0
    seen = []
    for seed in seeds:
        for side in ("left", "right"):
            env = sandlark.SandlarkEnv(opponent=opponent, side=side, max_points=10**6,
                                       max_frames=int(minutes * 60 * FRAMES_PER_SECOND),
                                       actions="metres")
            view, _ = env.reset(seed=seed)
            ended = False
            while not ended:
                answers = {"policy": policy.act(view), "prediction": prediction_action(view)}
                seen.append((view, answers["policy"][0], answers["prediction"][0]))
                action = (answers[jump_by][0], answers[run_by][1])
                view, reward, terminated, truncated, _ = env.step(action)
                won, lost = won + (reward > 0), lost + (reward < 0)
                ended = terminated or truncated
    return won, lost, seen


def jump_rates(seen):
    """For views of a live rally where the player could jump: how often each jumps, by the
    distance from the player to the ball; and the share of the live rally's views where the
    player could jump (was on the ground)."""
    views = np.array([view for view, _, _ in seen])
    jumps = np.array([[by_policy, by_prediction] for _, by_policy, by_prediction in seen])
    live = views[:, NAMES.index("rally_live")] > 0.5
    could = live & (views[:, NAMES.index("can_jump")] > 0.5)
    distance = np.hypot(views[:, NAMES.index("ball_x")] - views[:, NAMES.index("player_x")],
                        views[:, NAMES.index("ball_y")] - views[:, NAMES.index("player_y")])
    rows = []
    for near, far in zip(DISTANCES, DISTANCES[1:]):
        among = could & (distance >= near) & (distance < far)
        rates = jumps[among].mean(axis=0) if among.any() else (0.0, 0.0)
        rows.append((near, far, int(among.sum()), *rates))
    return rows, could.sum() / max(1, live.sum())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--policy", default="apprentice",
                        help="a learned built-in's name or a weights file")
    parser.add_argument("--against", default="dummy_shooter,simple_prediction")
    parser.add_argument("--seeds", type=int, default=6, help="from --first-seed, both sides")
    parser.add_argument("--first-seed", type=int, default=9001)
    parser.add_argument("--minutes", type=float, default=2.0)
    arguments = parser.parse_args(argv)
    try:
        policy = policy_named(arguments.policy)
        opponents = arguments.against.split(",")
        for name in opponents:
            _sandlark.check_controller(name)
    except ValueError as error:
        print(f"run_or_jump: {error}", file=sys.stderr)
        return 2
    seeds = range(arguments.first_seed, arguments.first_seed + arguments.seeds)
    print(f"seeds {seeds.start}-{seeds.stop - 1}, each from both sides; "
          f"{arguments.minutes:g} minutes a match")
    print(f"{'runs as':<12}{'jumps as':<12}" + "".join(f"{name:>26}" for name in opponents))
    views = []
    for run_by, jump_by in PLAYERS:
        cells = []
        for opponent in opponents:
            won, lost, seen = play(policy, run_by, jump_by, opponent, seeds, arguments.minutes)
            cells.append(f"{won:>6}-{lost:<6} share {won / max(1, won + lost):.3f}")
            if run_by == jump_by == "policy":
                views += seen
        print(f"{run_by:<12}{jump_by:<12}" + "".join(f"{cell:>26}" for cell in cells))
    rows, grounded = jump_rates(views)
    print(f"\nthe policy's own play: on the ground in {grounded:.1%} of its live rallies' "
          "frames;\nthere, how often each would jump")
    print(f"{'ball within':<16}{'views':>8}{'policy':>10}{'prediction':>12}")
    for near, far, count, by_policy, by_prediction in rows:
        reach = f"{near:g}-{far:g} m" if np.isfinite(far) else f"{near:g} m or more"
        print(f"{reach:<16}{count:>8}{by_policy:>10.2f}{by_prediction:>12.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
