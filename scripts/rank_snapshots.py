"""Which of a run's policies plays best: the league's snapshots a PPO run kept
(RUN/league/update-NNNNNN.weights) and its chosen weights (RUN/best-validation.weights), each played
deterministically against the opponents on the same seeds (a side a seed, by turns, as PPO's
validation plays), ranked by the mean of their shares. A run's validation chooses on a few
seeds of two minutes; this measures many of its policies on more, to choose among them.

    PYTHONPATH=build/test/python python3 scripts/rank_snapshots.py runs/a runs/b \\
        --seeds 80001-80040 --minutes 2 --since 2000 --every 100 --top 10

Give it seeds of their own: a policy chosen on seeds is measured again on others.
"""

import argparse
import os
import sys

import numpy as np

from sandlark import _sandlark
from sandlark.league import snapshot_update
from sandlark.training import ProgressBar, mean_share, read_weights, shares


def candidates(run, since, every=1):
    """(name, path) of a run's snapshots from update `since` on, every `every` updates from
    it, and of its chosen weights."""
    folder = os.path.join(run, "league")
    found = []
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            update = snapshot_update(name)
            if update is not None and update >= since and (update - since) % every == 0:
                found.append((f"{run} update {update}", os.path.join(folder, name)))
    chosen = os.path.join(run, "best-validation.weights")
    if os.path.exists(chosen):
        found.append((f"{run} best-validation.weights", chosen))
    if not found:
        raise ValueError(f"{run}: no league snapshots nor best-validation.weights")
    return found


def rank(paths, opponents, seeds, minutes, threads, progress=None):
    """[(mean share, {opponent: share}, index)] for the policies in `paths`, best first (the
    earlier of equals)."""
    weights = np.stack([read_weights(path) for path in paths])
    points = _sandlark.evaluate_policies(weights, list(opponents), seeds, minutes, threads,
                                         progress=progress)
    measured = [shares(points[i], opponents) for i in range(len(paths))]
    means = [mean_share(m) for m in measured]
    order = sorted(range(len(paths)), key=lambda i: (-means[i], i))
    return [(means[i], measured[i], i) for i in order]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="+", metavar="RUN", help="a PPO run's folder")
    parser.add_argument("--against", nargs="+", default=["dummy_shooter", "simple_prediction"],
                        metavar="C", help="the opponents (default: the two simplest built-ins)")
    parser.add_argument("--seeds", default="80001-80040",
                        help="seeds and ranges, ones no policy was trained or chosen on")
    parser.add_argument("--minutes", type=float, default=5.0, help="simulated minutes a match")
    parser.add_argument("--since", type=int, default=0, help="snapshots from this update on")
    parser.add_argument("--every", type=int, default=1,
                        help="only every this many updates' snapshots, counted from --since")
    parser.add_argument("--top", type=int, default=10, help="rows printed")
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    arguments = parser.parse_args(argv)
    try:
        seeds = _sandlark.check_seeds(arguments.seeds)
        minutes = _sandlark.check_minutes(float(arguments.minutes))
        for name in arguments.against:
            _sandlark.check_controller(name)
        found = [c for run in arguments.runs for c in candidates(run, arguments.since,
                                                                 max(1, arguments.every))]
        bar = ProgressBar(len(found) * len(arguments.against) * len(seeds),
                          sys.stderr if sys.stderr.isatty() else None, unit="matches")
        ranked = rank([path for _, path in found], arguments.against, seeds, minutes,
                      arguments.threads, progress=bar.show)
        bar.end()
    except (ValueError, OSError) as error:
        print(f"rank_snapshots: {error}", file=sys.stderr)
        return 2
    print(f"seeds {arguments.seeds}, a side a seed; {minutes:g} minutes a match; "
          f"{len(found)} policies")
    width = max(len(name) for name, _ in found)
    print(f"{'policy':{width}s}  {'mean':>5s}  " +
          "  ".join(f"{name[:20]:>20s}" for name in arguments.against))
    for mean, measured, i in ranked[:arguments.top]:
        print(f"{found[i][0]:{width}s}  {mean:5.3f}  " +
              "  ".join(f"{measured[name]:20.3f}" for name in arguments.against))
    return 0


if __name__ == "__main__":
    sys.exit(main())
