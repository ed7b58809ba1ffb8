"""Two controllers measured against the same opponents on the same seeds:
python3 -m sandlark.evaluate A B --against C [D ...] --seeds 5001-5100.

A and B each play every opponent on every seed from both sides (two matches a seed). For each
pairing: the points, A's (or B's) share of them and its 95 % interval, and A's share minus B's,
paired seed by seed, with its interval. The seed is the unit of every interval: the points of
one match are not independent draws (a good serve, a long rally), so the intervals come from
how the seeds' figures spread, as a ratio estimator's normal interval (with a few seeds, read
them as rough). Matches run in C++ on every core; the same command gives the same figures.
"""

import argparse
import dataclasses
import json
import math
import os
import sys

import numpy as np

from . import _sandlark
from .env import available_threads
from .training import HelpFormatter, ProgressBar

@dataclasses.dataclass(frozen=True)
class Interval:
    value: float
    low: float
    high: float


def share_interval(won, lost):
    """Share of the points and its 95 % interval, from the points won and lost on each seed
    (the rule the arena's standings use too). ValueError when no point was played."""
    return Interval(*_sandlark.share_interval(np.asarray(won, np.float64),
                                              np.asarray(lost, np.float64)))


def paired_difference(won_a, lost_a, won_b, lost_b):
    """A's share minus B's and its 95 % interval, the two paired seed by seed."""
    return Interval(*_sandlark.paired_difference(*(np.asarray(points, np.float64) for points in
                                                   (won_a, lost_a, won_b, lost_b))))


SIDES = ("left", "right")


@dataclasses.dataclass
class Pairing:
    """One of A and B against one opponent: points per seed and side (seeds x 2, the left
    first)."""
    controller: str
    opponent: str
    won_by_side: np.ndarray
    lost_by_side: np.ndarray
    forfeits: list

    @property
    def won(self):  # per seed, both sides together
        return self.won_by_side.sum(axis=1)

    @property
    def lost(self):
        return self.lost_by_side.sum(axis=1)

    @property
    def share(self):
        return share_interval(self.won, self.lost)

    def share_on(self, side):
        column = SIDES.index(side)
        return share_interval(self.won_by_side[:, column], self.lost_by_side[:, column])


def play(entrants, opponents, seeds, minutes, jobs, budget_ms, load_budget, unconfined,
         progress=None):
    """Every entrant against every opponent on every seed, both sides: ({(entrant, opponent):
    Pairing}, matches played in full). A forfeited match counts as every measure here counts it
    (all its points, at least one, to the side that did not forfeit), and is listed. Ctrl-C
    stops the run within a frame: the figures are then those of the matches played in full.
    progress(done) hears of the matches ended."""
    names = list(dict.fromkeys([*entrants, *opponents]))  # each controller made once
    index = {name: i for i, name in enumerate(names)}
    # Seed by seed, every entrant's matches on a seed together: a run stopped early has played
    # the entrants on the same seeds, so that its figures stay paired.
    order = [(s, e, o, side) for s in range(len(seeds)) for o in opponents for e in entrants
             for side in (0, 1)]
    pairings = [(index[e], index[o], seeds[s]) if side == 0 else (index[o], index[e], seeds[s])
                for s, e, o, side in order]
    matches = _sandlark.play_matches(names, pairings, minutes, jobs, budget_ms, load_budget,
                                     unconfined, progress=progress)
    results = {(e, o): Pairing(e, o, np.zeros((len(seeds), 2)), np.zeros((len(seeds), 2)), [])
               for e in entrants for o in opponents}
    for (s, e, o, side), match in zip(order, matches):
        if not match["finished"]:
            continue
        pairing = results[e, o]
        if match["forfeit"]:
            pairing.forfeits.append(match)
        counted = match["counted_points"]
        pairing.won_by_side[s, side] += counted[side]
        pairing.lost_by_side[s, side] += counted[1 - side]
    return results, sum(m["finished"] for m in matches)


def _figure(value, signed=False):
    return "  n/a" if math.isnan(value) else (f"{value:+.3f}" if signed else f"{value:.3f}")


def _interval_text(interval, signed=False):
    return f"{_figure(interval.low, signed)} to {_figure(interval.high, signed)}"


def _share_line(label, won, lost, share, width):
    try:
        interval = share()
        figures = f"{_figure(interval.value):>6}  {_interval_text(interval)}"
    except ValueError:
        figures = "no points"
    return f"  {label:<{width}}  {int(won.sum()):>5}-{int(lost.sum()):<5}  {figures}"


def report(a, b, opponents, results, seeds_text, minutes):
    width = max(len(a), len(b), 19) + 4
    plural = "" if minutes == 1 else "s"
    lines = [f"seeds {seeds_text}, each from both sides; {minutes:g} minute{plural} a match"]
    for opponent in opponents:
        lines += ["", f"{'against ' + opponent:<{width + 2}}  {'points':>11}  {'share':>6}  "
                      "95 % interval"]
        first, second = results[a, opponent], results[b, opponent]
        for label, pairing in (("A", first), ("B", second)):
            lines.append(_share_line(f"{label} {pairing.controller}", pairing.won, pairing.lost,
                                     lambda: pairing.share, width))
            for column, side in enumerate(SIDES):
                lines.append(_share_line(
                    f"    on the {side}", pairing.won_by_side[:, column],
                    pairing.lost_by_side[:, column],
                    lambda side=side: pairing.share_on(side), width))
        try:
            difference = paired_difference(first.won, first.lost, second.won, second.lost)
            lines.append(f"  {'A - B, paired by seed':<{width}}  {'':>11}  "
                         f"{_figure(difference.value, True):>6}  "
                         f"{_interval_text(difference, True)}")
        except ValueError:
            pass
        for pairing in (first, second):
            for match in pairing.forfeits:
                f = match["forfeit"]
                lines.append(f"  forfeit, its points to the other side: seed {match['seed']}, "
                             f"{f['controller']} "
                             f"({f['side']}): {f['reason']} at frame {f['frame']}")
    return "\n".join(lines)


def as_json(a, b, opponents, results, seeds, minutes):
    def interval(i):
        return {name: None if math.isnan(value) else value
                for name, value in (("value", i.value), ("low", i.low), ("high", i.high))}

    def pairing(p):
        out = {"controller": p.controller, "points_won": int(p.won.sum()),
               "points_lost": int(p.lost.sum()), "won_per_seed": p.won.astype(int).tolist(),
               "lost_per_seed": p.lost.astype(int).tolist(),
               "forfeits": [m["seed"] for m in p.forfeits]}
        if p.won.sum() + p.lost.sum():
            out["share"] = interval(p.share)
        for column, side in enumerate(SIDES):
            if p.won_by_side[:, column].sum() + p.lost_by_side[:, column].sum():
                out[f"share_on_the_{side}"] = interval(p.share_on(side))
        return out

    rows = []
    for o in opponents:
        first, second = results[a, o], results[b, o]
        row = {"opponent": o, "a": pairing(first), "b": pairing(second)}
        try:
            row["a_minus_b"] = interval(paired_difference(first.won, first.lost, second.won,
                                                          second.lost))
        except ValueError:
            pass
        rows.append(row)
    return json.dumps({"seeds": seeds, "minutes": minutes, "a": a, "b": b, "pairings": rows},
                      allow_nan=False)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m sandlark.evaluate",
        description="Measures two controllers, A and B, against the same opponents on the same "
                    "seeds, both sides of each: points, share, 95 % intervals, and A minus B "
                    "paired by seed. A controller is a built-in name, a weights file or a "
                    "library path.",
        formatter_class=HelpFormatter)
    parser.add_argument("a", metavar="A", help="the first controller measured")
    parser.add_argument("b", metavar="B", help="the second, measured beside it")
    parser.add_argument("--against", nargs="+", required=True, metavar="C",
                        help="the opponents")
    parser.add_argument("--seeds", default="5001-5100",
                        help="seeds and ranges, such as 5001-5100 or 1,4,9-12: never ones a "
                             "policy was trained or chosen on")
    parser.add_argument("--minutes", type=float, default=5.0, help="simulated minutes a match")
    parser.add_argument("--jobs", type=int, default=None,
                        help="threads playing matches (default: the cores the machine's load "
                             "leaves free)")
    parser.add_argument("--budget-ms", type=int, default=_sandlark.default_budget_ms,
                        help="a library's time for each answer")
    parser.add_argument("--load-budget", type=float, default=_sandlark.default_load_budget,
                        help="a library's seconds to load")
    parser.add_argument("--unconfined", action="store_true",
                        help="libraries with system-call filters only, where the system cannot "
                             "make the sandbox's namespaces")
    parser.add_argument("--json", action="store_true", help="the figures as JSON")
    return parser.parse_args(argv)


def main(argv=None):
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        seeds = _sandlark.check_seeds(arguments.seeds)
        if len(seeds) < 2:
            raise ValueError("--seeds: give at least two seeds (an interval needs them)")
        minutes = _sandlark.check_minutes(float(arguments.minutes))
        jobs = available_threads() if arguments.jobs is None else arguments.jobs
        if jobs < 1:
            raise ValueError("--jobs must be at least 1")
        for name in (arguments.a, arguments.b, *arguments.against):
            _sandlark.check_controller(name, float(arguments.load_budget), arguments.unconfined)
        total = 2 * 2 * len(arguments.against) * len(seeds)
        bar = ProgressBar(total, sys.stderr if sys.stderr.isatty() else None, unit="matches")
        results, played = play([arguments.a, arguments.b], arguments.against, seeds, minutes,
                               jobs, arguments.budget_ms, float(arguments.load_budget),
                               arguments.unconfined, progress=bar.show)
        bar.end()
    except ValueError as error:
        print(f"sandlark.evaluate: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("sandlark.evaluate: interrupted before any match was played", file=sys.stderr)
        return 130
    if played < total:
        print(f"sandlark.evaluate: interrupted; the figures below are those of the {played} "
              f"of {total} matches played in full", file=sys.stderr)
    if arguments.json:
        print(as_json(arguments.a, arguments.b, arguments.against, results, seeds, minutes))
    else:
        print(report(arguments.a, arguments.b, arguments.against, results, arguments.seeds,
                     minutes))
    return 0 if played == total else 130


if __name__ == "__main__":
    sys.exit(main())
