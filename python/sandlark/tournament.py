"""Round-robin tournaments, locally or on a Dask cluster.

Every pair of controllers plays from both sides on every seed; the ranking is that of
sandlark-arena, computed by the same code: head-to-heads won, then the mean head-to-head share
of points, every opponent weighing the same. Controllers are built-in names or library paths
(which must name the same library on every worker); each library runs in a sandboxed process of
its own, and one that crashes, hangs or breaks the sandbox's rules forfeits that match only.
"""

import os
from dataclasses import dataclass, field

from . import _sandlark


def play_match(left, right, seed, minutes, budget_ms=_sandlark.default_budget_ms,
               load_budget=_sandlark.default_load_budget, unconfined=False,
               time_bank=_sandlark.default_time_bank):
    """One headless match on the simulated clock; a dict of its figures. A forfeit is one of
    them (`forfeit`: None, or its side, controller, reason and frame), never an exception. The
    budgets and the time bank are tournament()'s."""
    return _sandlark.play_match(left, right, int(seed), float(minutes), int(budget_ms),
                                float(load_budget), bool(unconfined), float(time_bank))


@dataclass
class TournamentResult:
    controllers: list  # as given
    names: list = field(default_factory=list)  # the controllers' own names, as reports show them
    matches: list = field(default_factory=list)  # dicts, in the order of the pairings
    standings: list = field(default_factory=list)  # dicts, best first
    table: str = ""  # the ranking and the head-to-head table, as the arena prints them
    forfeits: list = field(default_factory=list)  # the matches that were forfeited


def _checked_controllers(controllers, load_budget, unconfined):
    controllers = [os.fspath(c) for c in controllers]
    if len(controllers) < 2:
        raise ValueError("a tournament needs at least two controllers")
    for i, name in enumerate(controllers):
        if name in controllers[:i]:
            raise ValueError(f"'{name}' is listed twice (it would play itself)")
    # Refused here, before any match starts: a bad name fails the same way on every worker.
    names = [_sandlark.check_controller(name, load_budget, unconfined) for name in controllers]
    _sandlark.check_distinct_names(controllers, names)
    return controllers, names


def tournament(controllers, seeds, minutes, client=None, jobs=None,
               budget_ms=_sandlark.default_budget_ms, load_budget=_sandlark.default_load_budget,
               unconfined=False, time_bank=_sandlark.default_time_bank):
    """Plays every pair from both sides on every seed. With a distributed.Client each match is
    a task on the cluster's workers (a worker lost on the way only means its matches run again
    elsewhere); without one they run here on `jobs` threads (every core by default). The
    results are the same either way. Seeds are a list of whole numbers or a string such as
    "1-20" or "1,4,9-12"; minutes and seeds have the arena's limits. A library has `budget_ms`
    for each answer and `load_budget` seconds to load, and a time bank, a chess clock over the
    match: all its answers together may take four answer budgets plus `time_bank` percent of the
    simulated time played, or it forfeits ("used its time bank"). `unconfined=True` runs
    libraries with the system-call filters only, for systems that cannot make the sandbox's
    namespaces."""
    load_budget, unconfined = float(load_budget), bool(unconfined)
    controllers, names = _checked_controllers(controllers, load_budget, unconfined)
    seeds = _sandlark.check_seeds(seeds)
    if not seeds:
        raise ValueError("a tournament needs at least one seed")
    minutes = _sandlark.check_minutes(float(minutes))
    pairings = _sandlark.round_robin(len(controllers), seeds)
    if client is None:
        jobs = min(os.cpu_count() or 1, _sandlark.most_jobs) if jobs is None else int(jobs)
        if not 1 <= jobs <= _sandlark.most_jobs:
            raise ValueError(f"jobs must be at least 1 and at most {_sandlark.most_jobs}")
        matches = _sandlark.play_matches(controllers, pairings, minutes, jobs, int(budget_ms),
                                         load_budget, unconfined, float(time_bank))
        if not all(match["finished"] for match in matches):
            raise KeyboardInterrupt  # Ctrl-C stopped the matches
    else:
        lefts = [controllers[i] for i, _, _ in pairings]
        rights = [controllers[j] for _, j, _ in pairings]
        match_seeds = [seed for _, _, seed in pairings]
        every = [minutes] * len(pairings)
        budgets = [int(budget_ms)] * len(pairings)
        # pure: a match's task key comes from its arguments, so a rerun is the same task.
        futures = client.map(play_match, lefts, rights, match_seeds, every, budgets,
                             load_budget=load_budget, unconfined=unconfined,
                             time_bank=float(time_bank), pure=True)
        matches = client.gather(futures)
    rows = [(i, j, seed, m["left_points"], m["right_points"],
             m["forfeit"]["side"] if m["forfeit"] else None)
            for (i, j, seed), m in zip(pairings, matches)]
    return TournamentResult(controllers, names, matches, _sandlark.standings(names, rows),
                            _sandlark.tournament_table(names, rows),
                            [m for m in matches if m["forfeit"]])
