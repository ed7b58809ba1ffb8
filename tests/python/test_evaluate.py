"""python3 -m sandlark.evaluate: its intervals on a case worked by hand, and a real run's
report, figures and refusals."""

import json
import math
import os
import signal
import subprocess
import sys
import time

import pytest

from sandlark import evaluate

Z_95 = 1.959963984540054  # the standard normal's 97.5th percentile


def test_intervals_on_a_case_worked_by_hand():
    # A wins 3-1 on one seed and 1-3 on the other: share 1/2. Per seed, points won beyond the
    # share per mean points a seed: (3 - 2) / 4 = 1/4 and -1/4; their variance 1/8, over two
    # seeds 1/16: a standard error of 1/4, an interval of 1/2 -+ 1.96 / 4.
    share = evaluate.share_interval([3, 1], [1, 3])
    assert share.value == 0.5
    assert math.isclose(share.low, 0.5 - Z_95 / 4)
    assert math.isclose(share.high, 0.5 + Z_95 / 4)
    # B wins 2-2 on both: no spread of its own, so A - B spreads as A does.
    difference = evaluate.paired_difference([3, 1], [1, 3], [2, 2], [2, 2])
    assert difference.value == 0.0
    assert math.isclose(difference.high, Z_95 / 4)
    # Pairing takes what the two share out: B moving with A leaves no spread in the difference.
    assert evaluate.paired_difference([3, 1], [1, 3], [3, 1], [1, 3]) == evaluate.Interval(
        0.0, 0.0, 0.0)
    # Kept within what a share can be.
    assert evaluate.share_interval([5, 1], [0, 1]).high == 1.0
    with pytest.raises(ValueError, match="no points"):
        evaluate.share_interval([0, 0], [0, 0])


def test_a_run_reports_each_pairing_on_the_same_seeds(capsys):
    assert evaluate.main(["champion", "simple_prediction", "--against", "dummy_shooter",
                          "--seeds", "3-5", "--minutes", "1", "--json"]) == 0
    figures = json.loads(capsys.readouterr().out)
    assert figures["seeds"] == [3, 4, 5] and figures["minutes"] == 1
    (row,) = figures["pairings"]
    assert row["opponent"] == "dummy_shooter"
    for side in ("a", "b"):
        won, lost = row[side]["won_per_seed"], row[side]["lost_per_seed"]
        assert len(won) == 3 and sum(won) == row[side]["points_won"] and sum(won) + sum(lost) > 0
        assert row[side]["share"]["low"] <= row[side]["share"]["value"] <= row[side]["share"]["high"]
        for apart in ("share_on_the_left", "share_on_the_right"):
            assert row[side][apart]["low"] <= row[side][apart]["value"] <= row[side][apart]["high"]
    assert math.isclose(row["a_minus_b"]["value"],
                        row["a"]["share"]["value"] - row["b"]["share"]["value"])
    # The text is the same figures.
    assert evaluate.main(["champion", "simple_prediction", "--against", "dummy_shooter",
                          "--seeds", "3-5", "--minutes", "1"]) == 0
    text = capsys.readouterr().out
    assert f"{row['a']['points_won']}-{row['a']['points_lost']}" in text
    assert "A - B, paired by seed" in text
    assert text.count("    on the left") == text.count("    on the right") == 2


@pytest.mark.parametrize("arguments, message", [
    (["champion", "nobody", "--against", "dummy_shooter"], "unknown controller 'nobody'"),
    (["champion", "apprentice", "--against", "dummy_shooter", "--seeds", "7"],
     "at least two seeds"),
    (["champion", "apprentice", "--against", "dummy_shooter", "--minutes", "-1"], "minutes"),
    (["champion", "missing.weights", "--against", "dummy_shooter"], "cannot be read"),
])
def test_bad_arguments_are_refused_in_one_line(capsys, arguments, message):
    assert evaluate.main(arguments) == 2
    error = capsys.readouterr().err
    assert message in error and error.count("\n") == 1, error


def test_a_forfeited_match_counts_as_the_ranking_counts_it(capsys, library):
    """The crashing library forfeits at frame 59 of every match: each seed's two matches give
    all their points, at least one each, to the side that stayed."""
    crash = library("crash")
    assert evaluate.main(["dummy_shooter", "simple_prediction", "--against", crash,
                          "--seeds", "1-2", "--minutes", "0.1", "--json"]) == 0
    (row,) = json.loads(capsys.readouterr().out)["pairings"]
    for side in ("a", "b"):
        assert row[side]["points_lost"] == 0
        assert all(won >= 2 for won in row[side]["won_per_seed"]), row[side]
        assert row[side]["forfeits"] == [1, 1, 2, 2]


def _children(pid):
    children = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as file:
            children += file.read().split()
    return children


def test_ctrl_c_stops_a_run_at_once_and_keeps_what_was_played(library):
    """A run of minutes, interrupted once its matches are under way (two of the library's
    sandboxes at once: checking the controllers starts one at a time): it ends within moments,
    with status 130, and prints the figures of the matches it played in full."""
    command = [sys.executable, "-m", "sandlark.evaluate", "champion", "simple_prediction",
               "--against", library("follower"), "--seeds", "1-100", "--minutes", "2",
               "--jobs", "2", "--json"]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while len(_children(run.pid)) < 2 and time.monotonic() < deadline:
        assert run.poll() is None, run.stderr.read()
        time.sleep(0.05)
    run.send_signal(signal.SIGINT)
    sent = time.monotonic()
    out, err = run.communicate(timeout=60)
    waited = time.monotonic() - sent
    assert run.returncode == 130, err
    assert "interrupted; the figures below are those of the" in err and "of 400 matches" in err
    (row,) = json.loads(out)["pairings"]
    assert row["a"]["points_won"] == sum(row["a"]["won_per_seed"])
    # Played seed by seed, A's and B's matches of a seed together: the stopped run has
    # played both on the same seeds (but for the last it reached).
    played = [[i for i, (w, l) in enumerate(zip(row[x]["won_per_seed"], row[x]["lost_per_seed"]))
               if w + l] for x in ("a", "b")]
    reached = max(played[0] + played[1], default=0)
    assert set(range(reached)) <= set(played[0]) & set(played[1]), played
    assert waited < 5, f"{waited:.1f} s to stop"  # the whole run takes minutes
