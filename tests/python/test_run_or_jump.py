"""scripts/run_or_jump.py: the prediction's halves, read from the view, play exactly as the
prediction does; the script prints a row for each mix and the jumps by distance."""

import importlib.util
import pathlib
import subprocess
import sys

import pytest

import sandlark
from sandlark.env import match_seed

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "run_or_jump.py"
found = importlib.util.spec_from_file_location("run_or_jump", SCRIPT)
run_or_jump = importlib.util.module_from_spec(found)
found.loader.exec_module(run_or_jump)


def test_the_prediction_s_run_and_jump_together_are_the_prediction():
    won, lost, _ = run_or_jump.play(sandlark.apprentice(), "prediction", "prediction",
                                    "simple_prediction", [9001], 1.0)
    expected = [0, 0]
    for left in (True, False):
        match = sandlark.Match(seed=match_seed(9001),
                               left="simple_prediction", right="simple_prediction")
        match.step_many(60 * 60)
        own, other = match.score if left else reversed(match.score)
        expected = [expected[0] + own, expected[1] + other]
    assert [won, lost] == expected and won + lost > 0


@pytest.mark.parametrize("policy, status", [("apprentice", 0), ("no-such.weights", 2)])
def test_the_script_prints_each_mix_and_refuses_an_unknown_policy(policy, status):
    run = subprocess.run([sys.executable, str(SCRIPT), "--policy", policy, "--seeds", "1",
                          "--minutes", "0.2", "--against", "dummy_shooter"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == status, run.stderr
    if status:
        assert "no-such.weights" in run.stderr and run.stderr.count("\n") == 1
        return
    lines = run.stdout.splitlines()
    assert [line.split()[:2] for line in lines[2:6]] == [
        ["policy", "policy"], ["policy", "prediction"], ["prediction", "policy"],
        ["prediction", "prediction"]]
    assert lines[-1].startswith("8 m or more")
