"""Round-robin tournaments, locally or on a Dask cluster.

Every pair of controllers plays from both sides on every seed; the ranking is each
controller's share of all the points in its matches, with a 95 % Wilson interval, computed by
the same code as sandlark-arena's. Controllers are built-in names or library paths (which must
name the same library on every worker).
"""

from dataclasses import dataclass, field

from . import _sandlark


def play_match(left, right, seed, minutes):
    """One headless match on the simulated clock; a dict of its figures."""
    return _sandlark.play_match(left, right, int(seed), float(minutes))


@dataclass
class TournamentResult:
    controllers: list
    matches: list = field(default_factory=list)  # dicts, in the order of the pairings
    standings: list = field(default_factory=list)  # dicts, best first
    table: str = ""  # the ranking and the head-to-head table, as the arena prints them


def _pairings(count, seeds):
    return [(i, j, seed) for i in range(count) for j in range(count) if i != j
            for seed in seeds]


def tournament(controllers, seeds, minutes, client=None):
    """Plays every pair from both sides on every seed. With a distributed.Client each match is
    a task on the cluster's workers (a worker lost on the way only means its matches run again
    elsewhere); without one they run here. The results are the same either way."""
    controllers = [str(c) for c in controllers]
    if len(controllers) < 2:
        raise ValueError("a tournament needs at least two controllers")
    seeds = [int(s) for s in seeds]
    if not seeds:
        raise ValueError("a tournament needs at least one seed")
    if not minutes > 0:
        raise ValueError("minutes must be above 0")
    # Refused here, before any match starts: a bad name fails the same way on every worker.
    for name in controllers:
        _sandlark.check_controller(name)
    pairings = _pairings(len(controllers), seeds)
    lefts = [controllers[i] for i, _, _ in pairings]
    rights = [controllers[j] for _, j, _ in pairings]
    match_seeds = [seed for _, _, seed in pairings]
    every_minutes = [float(minutes)] * len(pairings)
    if client is None:
        matches = list(map(play_match, lefts, rights, match_seeds, every_minutes))
    else:
        # pure: a match's task key comes from its arguments, so a rerun is the same task.
        futures = client.map(play_match, lefts, rights, match_seeds, every_minutes, pure=True)
        matches = client.gather(futures)
    rows = [(i, j, seed, m["left_points"], m["right_points"])
            for (i, j, seed), m in zip(pairings, matches)]
    return TournamentResult(controllers, matches, _sandlark.standings(controllers, rows),
                            _sandlark.tournament_table(controllers, rows))
