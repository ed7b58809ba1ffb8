"""The league of a self-play run: frozen earlier selves of the policy being trained, one taken
every few updates, and the rule by which an episode draws whom it meets.

Rules (the chance of each member for the episodes that start next):
  uniform  every member alike (fictitious self-play);
  latest   the newest member only (plain self-play against the last snapshot);
  hardest  (1 - share)^2, share being the agent's recent share of the points against that
           member (0.5 until they have met): members it still loses to come more often
           (prioritised fictitious self-play).
The shares are counted with the older points fading: each update keeps FADE of what was counted
before it, so they follow a policy that changes."""

import os
import re

import numpy as np

from .training import read_weights, write_weights

RULES = ("uniform", "latest", "hardest")
FADE = 0.9
SNAPSHOT = re.compile(r"update-(\d+)\.weights")


def snapshot_file(update):
    """The name of the weights file of the snapshot taken after `update`."""
    return f"update-{update:06d}.weights"


def snapshot_update(file_name):
    """The update a snapshot's file name says; None for any other name."""
    named = SNAPSHOT.fullmatch(file_name)
    return int(named.group(1)) if named else None


class League:
    def __init__(self, rule):
        if rule not in RULES:
            raise ValueError(f"the league's rule must be one of {', '.join(RULES)}, not {rule!r}")
        self.rule = rule
        self.members = []  # weights, a float32 array each
        self.updates = []  # the update after which each was taken
        self.won = np.zeros(0)
        self.lost = np.zeros(0)

    def __len__(self):
        return len(self.members)

    def add(self, weights, update, folder=None):
        """Takes a snapshot; with a folder, also writes it there as a weights file named by its
        update (a controller like any other: evaluate it, meet it in the arena)."""
        self.members.append(np.array(weights, np.float32))
        self.updates.append(int(update))
        self.won = np.append(self.won, 0.0)
        self.lost = np.append(self.lost, 0.0)
        if folder is not None:
            os.makedirs(folder, exist_ok=True)
            write_weights(os.path.join(folder, self.file_name(len(self) - 1)),
                          self.members[-1], f"sandlark.ppo's league: the policy after update "
                                            f"{update}")

    def file_name(self, member):
        return snapshot_file(self.updates[member])

    def shares(self):
        """The agent's recent share of the points against each member (0.5 where none)."""
        played = self.won + self.lost
        # A record long faded keeps its share: won / played at any scale, 0.5 where none.
        return np.divide(self.won, played, out=np.full(len(played), 0.5), where=played > 0)

    def chances(self):
        if not self.members:
            return np.zeros(0)
        if self.rule == "uniform":
            weights = np.ones(len(self))
        elif self.rule == "latest":
            weights = np.zeros(len(self))
            weights[-1] = 1.0
        else:
            weights = np.square(1.0 - self.shares())
            if not weights.sum() > 0:  # the agent wins every point against every member
                weights = np.ones(len(self))
        return weights / weights.sum()

    def count(self, members, points):
        """An update's points against the league: members and points are arrays alike, the
        member met (-1: none) and the agent's points won less lost in each decision."""
        self.won *= FADE
        self.lost *= FADE
        met = members >= 0
        np.add.at(self.won, members[met], points[met] > 0)
        np.add.at(self.lost, members[met], points[met] < 0)

    def state(self):
        """What a checkpoint keeps: the members' weights are their files (add's folder), so the
        checkpoint written after every update stays small however large the league grows."""
        return {"rule": self.rule, "updates": list(self.updates), "won": self.won.tolist(),
                "lost": self.lost.tolist()}

    @classmethod
    def from_state(cls, state, folder):
        """The league a state describes, its members read from their files in `folder`
        (a state of older runs carries the weights themselves)."""
        league = cls(state["rule"])
        league.updates = list(state["updates"])
        if "members" in state:
            league.members = [np.array(m, np.float32) for m in state["members"]]
        else:
            league.members = [read_member(folder, league.file_name(i))
                              for i in range(len(league.updates))]
        league.won = np.array(state["won"], float)
        league.lost = np.array(state["lost"], float)
        return league


def read_member(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        raise ValueError(f"the league's member {path} is missing: the run's league folder "
                         "belongs with its checkpoint")
    return read_weights(path)
