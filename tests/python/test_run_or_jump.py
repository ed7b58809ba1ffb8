"""scripts/run_or_jump.py: the prediction's halves, read from the view, are the prediction's own
answer; the script prints a row for each mix and the jumps by distance."""

import importlib.util
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import sandlark

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "run_or_jump.py"
found = importlib.util.spec_from_file_location("run_or_jump", SCRIPT)
run_or_jump = importlib.util.module_from_spec(found)
found.loader.exec_module(run_or_jump)


def test_the_prediction_s_halves_read_from_the_view_are_the_prediction_s_answer():
    # The residual form with every weight zero plays exactly as the prediction: on every view of
    # a match, the halves the script reads agree with it (the target to float32's rounding; the
    # script reads it back from the policy's features, a tenth of it).
    prediction = sandlark.Policy(np.zeros(sandlark.POLICY_FORMS["residual"], np.float32))
    _, _, seen = run_or_jump.play(prediction, "prediction", "prediction", "dummy_shooter",
                                  [9001], 1.0)
    assert len(seen) > 3000
    for view, _, _ in seen:
        jump, target = run_or_jump.prediction_action(view)
        expected_jump, expected_target = prediction.act(view)
        assert jump == bool(expected_jump)
        assert np.isclose(target, expected_target, rtol=1e-6, atol=1e-5)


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
