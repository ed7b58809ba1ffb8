"""scripts/train_apprentice.py: the apprentice's recipe in one command, one stage from the
champion's weights or the prediction's own play, or two from nothing, the last stage's choice
handed over as the run's apprentice."""

import pathlib
import subprocess
import sys

import pytest

import sandlark
from sandlark import _sandlark, training

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "train_apprentice.py"


@pytest.mark.parametrize("form", ["plain", "guided"])
def test_the_recipe_runs_both_stages_and_hands_over_the_second_stages_choice(tmp_path, form):
    run = tmp_path / "apprentice"
    done = subprocess.run([sys.executable, str(SCRIPT), "--seed", "3", "--threads", "2",
                           "--run", str(run), "--form", form, "--smoke"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    apprentice = sandlark.Policy(training.read_weights(run / "apprentice.weights"))
    assert apprentice.form == form
    first = run / "first-stage" / "best-validation.weights"
    second = run / "second-stage"
    # The second stage's league starts with the first stage's choice, its start.
    assert (training.read_weights(second / "league" / "update-000000.weights") ==
            training.read_weights(first)).all()
    assert (run / "apprentice.weights").read_bytes() == \
        (second / "best-validation.weights").read_bytes()
    assert f"--start {first}" in (run / "apprentice.weights").read_text().splitlines()[0]
    # Started again, each stage carries on from its finished checkpoint: the same files.
    before = (run / "apprentice.weights").read_bytes()
    again = subprocess.run([sys.executable, str(SCRIPT), "--seed", "3", "--threads", "1",
                            "--run", str(run), "--form", form, "--smoke"],
                           capture_output=True, text=True)
    assert again.returncode == 0, again.stderr
    assert (run / "apprentice.weights").read_bytes() == before


def test_from_weights_given_the_second_stage_plays_alone(tmp_path):
    start = SCRIPT.parents[1] / "data" / "apprentice-plain.weights"
    done = subprocess.run([sys.executable, str(SCRIPT), "--seed", "2", "--threads", "2",
                           "--run", str(tmp_path), "--form", "plain", "--from", str(start),
                           "--smoke"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert not (tmp_path / "first-stage").exists()
    assert (training.read_weights(tmp_path / "second-stage" / "league" / "update-000000.weights")
            == training.read_weights(start)).all()
    assert (tmp_path / "apprentice.weights").exists()


@pytest.mark.parametrize("form, arguments, stage, start", [
    ("residual", [], "from-champion", "champion"),  # the command's default
    ("residual", ["--from", "prediction"], "from-prediction", None),
    ("guided", ["--form", "guided", "--from", "prediction"], "from-prediction", None)])
def test_one_stage_from_the_champion_or_the_prediction_s_own_play(tmp_path, form, arguments,
                                                                   stage, start):
    runs = {}
    for threads in ("2", "1"):
        runs[threads] = run = tmp_path / threads
        done = subprocess.run([sys.executable, str(SCRIPT), "--seed", "1", "--threads", threads,
                               "--run", str(run), *arguments, "--smoke"],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
    run = runs["2"]
    assert sorted(p.name for p in run.iterdir()) == ["apprentice.weights", stage]
    assert (run / "apprentice.weights").read_bytes() == \
        (run / stage / "best-validation.weights").read_bytes()
    assert sandlark.Policy(training.read_weights(run / "apprentice.weights")).form == form
    if start:  # the league's first snapshot is the start
        assert (training.read_weights(run / stage / "league" / "update-000000.weights") ==
                _sandlark.built_in_weights(start)).all()
    # The same seed on another number of threads: the same weights (the header names its run).
    text = (run / "apprentice.weights").read_text()
    assert "(the best finalist: update" in text.splitlines()[0]
    assert text.replace(str(run), str(runs["1"])) == \
        (runs["1"] / "apprentice.weights").read_text()


@pytest.mark.parametrize("arguments, message", [
    (["--form", "plain", "--from", "prediction"],
     "the plain form does not read the prediction's answer"),
    (["--form", "plain", "--from", "champion"], "champion is not the plain form (residual"),
    (["--from", "nowhere.weights"], "nowhere.weights: No such file or directory"),
])
def test_a_start_the_form_cannot_have_is_refused(tmp_path, arguments, message):
    done = subprocess.run([sys.executable, str(SCRIPT), "--run", str(tmp_path / "run"),
                           *arguments, "--smoke"], capture_output=True, text=True)
    assert done.returncode == 2
    assert message in done.stderr
    assert not (tmp_path / "run").exists()
