"""The league of self-play: its snapshots are controllers like any other, each rule gives the
chances it says, and the rollouts draw whom an episode meets by those chances."""

import numpy as np
import pytest

import sandlark
from sandlark import _sandlark, league, training


def test_snapshots_are_weights_files_the_game_plays_and_a_state_finds_them_again(tmp_path):
    members = league.League("uniform")
    start = np.zeros(_sandlark.policy_forms["plain"], np.float32)
    later = np.random.default_rng(1).normal(0, 0.3, start.shape).astype(np.float32)
    members.add(start, 0, tmp_path)
    members.add(later, 40, tmp_path)
    written = tmp_path / "update-000040.weights"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["update-000000.weights",
                                                          "update-000040.weights"]
    np.testing.assert_array_equal(training.read_weights(written), later)
    sandlark.Match(seed=1, left=str(written), right="dummy_shooter").step_many(30)
    members.count(np.array([1, 1, 0, -1]), np.array([1.0, -1.0, 1.0, 1.0]))
    again = league.League.from_state(members.state(), tmp_path)
    assert again.updates == [0, 40] and again.rule == "uniform"
    np.testing.assert_array_equal(again.members[1], later)  # the file keeps every bit
    np.testing.assert_array_equal(again.shares(), members.shares())
    written.unlink()
    with pytest.raises(ValueError, match="update-000040.weights is missing"):
        league.League.from_state(members.state(), tmp_path)


@pytest.mark.parametrize("rule, won, lost, chances", [
    ("uniform", [9, 0, 0], [1, 0, 0], [1 / 3, 1 / 3, 1 / 3]),
    ("latest", [9, 0, 0], [1, 0, 0], [0, 0, 1]),
    # Shares 0.9, 0.5 (never met), 0.25: (1 - share)^2 = 0.01, 0.25, 0.5625.
    ("hardest", [9, 0, 1], [1, 0, 3], np.array([0.01, 0.25, 0.5625]) / 0.8225),
    # Beaten everywhere: every member alike again.
    ("hardest", [5, 5, 5], [0, 0, 0], [1 / 3, 1 / 3, 1 / 3]),
    # Records long faded (members not met for hundreds of updates) keep their shares.
    ("hardest", [9e-300, 0, 1e-300], [1e-300, 0, 3e-300],
     np.array([0.01, 0.25, 0.5625]) / 0.8225),
])
def test_each_rule_gives_the_chances_it_says(rule, won, lost, chances):
    members = league.League(rule)
    for update in range(3):
        members.add(np.zeros(4, np.float32), update)
    members.won, members.lost = np.array(won, float), np.array(lost, float)
    np.testing.assert_allclose(members.chances(), chances)


def test_points_counted_fade_so_that_shares_follow_the_policy():
    members = league.League("hardest")
    members.add(np.zeros(4, np.float32), 0)
    members.count(np.zeros(10, int), -np.ones(10))  # ten points lost
    members.count(np.zeros(10, int), np.ones(10))  # then ten won
    assert members.shares()[0] == pytest.approx(10 / 19)


def test_an_unknown_rule_is_refused():
    with pytest.raises(ValueError, match="one of uniform, latest, hardest"):
        league.League("best")


def test_rollouts_meet_the_members_by_their_chances():
    members = [sandlark.Policy(np.zeros(_sandlark.policy_forms["plain"], np.float32))] * 3
    rollouts = _sandlark.Rollouts([("league", "left"), ("league", "right"),
                                   ("dummy_shooter", "left")], hold=4, max_points=1,
                                  random_seed=1, first_seed=7, threads=2)
    rollouts.set_league(members, [0.0, 1.0, 0.0])
    met = rollouts.collect(members[0], 0.0, 400)["member"]
    assert (met[:, :2] == 1).all() and (met[:, 2] == -1).all()
    rollouts.set_league(members, [0.5, 0.0, 0.5])  # from the next episode on
    met = rollouts.collect(members[0], 0.0, 2000)["member"][:, :2]
    assert set(np.unique(met[-1000:])) == {0, 2}
    with pytest.raises(ValueError, match="one chance per member"):
        rollouts.set_league(members, [1.0])
    rollouts.set_league([], [])
    with pytest.raises(ValueError, match="no member to draw"):
        rollouts.collect(members[0], 0.0, 1)
