"""python3 -m sandlark.train: it learns where the answer is known, a run carried on from its
checkpoint ends as an uninterrupted one, rollouts on a real Dask cluster give the same weights
as threads here, what it writes is usable, Ctrl-C keeps the checkpoint, and bad settings are
refused with one line."""

import importlib
import json
import os
import pathlib
import signal
import subprocess
import sys

import numpy as np
import pytest

import sandlark
from sandlark import evaluate, train, training

# Debian's tornado and distributed disagree on an event-loop detail; harmless here.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
TINY = ["--population", "4", "--seeds", "1", "--minutes", "1", "--opponents",
        "dummy_shooter,self", "--threads", "2"]


def run(folder, *arguments):
    os.makedirs(folder, exist_ok=True)
    paths = {name: os.path.join(folder, name)
             for name in ("state.npz", "best-validation.weights", "curve.png")}
    status = train.main([*TINY, *arguments, "--checkpoint", paths["state.npz"],
                         "--weights", paths["best-validation.weights"], "--curve", paths["curve.png"]])
    return status, paths


def test_a_run_carried_on_from_its_checkpoint_ends_as_an_uninterrupted_one(tmp_path):
    status, straight = run(tmp_path / "straight", "--generations", "3")
    assert status == 0
    assert run(tmp_path / "resumed", "--generations", "1")[0] == 0  # then "interrupted"
    status, resumed = run(tmp_path / "resumed", "--generations", "3")
    assert status == 0
    weights = training.read_weights(straight["best-validation.weights"])
    assert np.array_equal(weights, training.read_weights(resumed["best-validation.weights"]))
    assert weights.shape == (sandlark.POLICY_FORMS["residual"],) and np.any(weights != 0)
    sandlark.Policy(weights)  # what the champion's file holds, a policy takes
    with np.load(straight["state.npz"]) as a, np.load(resumed["state.npz"]) as b:
        assert str(a["history"]) == str(b["history"])
    with open(resumed["curve.png"], "rb") as picture:
        assert picture.read(8) == b"\x89PNG\r\n\x1a\n"


def test_rollouts_on_a_dask_cluster_give_the_weights_of_threads_here(cluster, tmp_path):
    settings = train.Settings(generations=2, population=4, seeds=1, minutes=0.1,
                              opponents=("simple_prediction", "self"))
    here, _, _ = train.train(settings, str(tmp_path / "here.npz"), threads=2, progress=None)
    there, _, _ = train.train(settings, str(tmp_path / "there.npz"),
                              scheduler=cluster.client.scheduler.address, progress=None)
    assert np.array_equal(here.weights, there.weights) and here.history == there.history


@pytest.mark.parametrize("arguments, message", [
    (["--population", "3"], "population must be an even number"),
    (["--opponents", "nobody"], "unknown controller 'nobody'"),
    (["--minutes", "0"], "minutes: not a number of minutes above 0"),
    (["--threads", "0"], "--threads must be at least 1"),
    (["--form", "plain", "--learn", "reach"], "only the residual form"),
    (["--form", "plain", "--start", "velocity"], "only the residual form"),
    (["--start", "nowhere.weights"],
     "nowhere.weights: neither zero, velocity, apprentice, champion nor a weights"),
    (["--form", "plain", "--start", str(DATA / "champion.weights")],
     "champion.weights is not the plain form 64 units wide (residual, 370 weights)"),
    (["--start", str(DATA / "apprentice-plain.weights")],
     "apprentice-plain.weights is not the residual form (plain, 5570 weights)"),
])
def test_bad_settings_are_refused_with_one_line(tmp_path, capsys, arguments, message):
    status, paths = run(tmp_path, *arguments)
    assert status == 2
    error = capsys.readouterr().err
    assert message in error and error.count("\n") == 1
    assert not os.listdir(tmp_path)  # nothing half-done


def test_a_checkpoint_of_other_settings_or_none_at_all_is_refused(tmp_path, capsys):
    assert run(tmp_path, "--generations", "1")[0] == 0
    status, _ = run(tmp_path, "--generations", "2", "--sigma", "0.5")
    assert status == 2 and "other settings" in capsys.readouterr().err
    (tmp_path / "state.npz").write_bytes(b"not a checkpoint")
    status, _ = run(tmp_path, "--generations", "2")
    assert status == 2 and "not a checkpoint" in capsys.readouterr().err
    status = train.main([*TINY, "--weights", str(tmp_path / "missing" / "w")])
    assert status == 2 and "no folder" in capsys.readouterr().err


def test_an_opponent_that_forfeits_stops_the_run_with_its_reason(tmp_path, capsys, library):
    crash = library("crash")
    status = train.main(["--population", "2", "--seeds", "1", "--minutes", "0.1", "--opponents",
                         f"dummy_shooter,{crash}", "--threads", "2", "--generations", "2",
                         "--checkpoint", str(tmp_path / "state.npz"),
                         "--weights", str(tmp_path / "w"), "--curve", str(tmp_path / "c.png")])
    err = capsys.readouterr().err
    assert status == 1 and err.count("\n") == 1, err
    assert "the opponent crash forfeited" in err and "crashed (SIGSEGV) at frame 59" in err, err
    assert not os.path.exists(tmp_path / "w")  # no weights from a spoiled evaluation


def test_a_run_from_the_velocity_start_moves_the_reach_alone(tmp_path):
    start = train.velocity_start()
    view = np.zeros(len(sandlark.observation_names), np.float32)
    view[[0, 2, 3, 4, 5]] = [8.0, 9.0, 1.5, 6.0, -8.0]  # the ball near the player, falling fast
    zero = np.zeros_like(start)
    assert sandlark.Policy(start).act(view) == sandlark.Policy(zero).act(view)
    status, paths = run(tmp_path, "--generations", "2", "--start", "velocity", "--learn",
                        "reach", "--sigma", "0.5")
    assert status == 0
    trained = training.read_weights(paths["best-validation.weights"])
    moved = trained != start.astype(np.float32)
    assert moved.any() and np.array_equal(moved, moved & train.learned_mask(
        train.Settings(start="velocity", learn="reach")))


def test_a_run_from_a_trained_built_in_s_name_starts_from_its_weights(tmp_path):
    status, paths = run(tmp_path, "--generations", "1", "--start", "champion", "--learn",
                        "reach", "--sigma", "0.5")
    assert status == 0
    champion = sandlark.champion().weights
    moved = training.read_weights(paths["best-validation.weights"]) != champion
    assert moved.any() and np.array_equal(moved, moved & train.learned_mask(
        train.Settings(start="champion", learn="reach")))


@pytest.mark.parametrize("form", ["plain", "guided"])
def test_a_run_from_a_weights_file_moves_the_networks_last_layer_alone(tmp_path, form):
    start = np.random.default_rng(3).normal(0, 0.2, sandlark.POLICY_FORMS[form]).astype(np.float32)
    training.write_weights(tmp_path / "start.weights", start, "a start")
    status, paths = run(tmp_path, "--generations", "2", "--form", form, "--start",
                        str(tmp_path / "start.weights"), "--learn", "output", "--sigma", "0.5")
    assert status == 0
    trained = training.read_weights(paths["best-validation.weights"])
    moved = trained != start
    assert moved[-train.PLAIN_OUTPUT:].any() and not moved[:-train.PLAIN_OUTPUT].any()


def test_a_run_writes_into_its_own_folder_by_default(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert train.main([*TINY, "--generations", "1", "--seed", "5"]) == 0
    assert sorted(os.listdir(tmp_path / "runs" / "seed-5")) == [
        "best-validation.weights", "checkpoint.npz", "final.weights", "learning-curve.json",
        "learning-curve.png"]
    assert os.listdir(tmp_path) == ["runs"]


def test_training_raises_the_plain_networks_share_far_beyond_the_seeds_spread(tmp_path):
    # Every weight zero, the plain network waits in the middle of its half and never jumps:
    # dummy_shooter's shots beat it. Waiting at the net and jumping does far better, and the
    # strategy finds its way there in a few generations.
    status, paths = run(tmp_path, "--form", "plain", "--opponents", "dummy_shooter",
                        "--generations", "10", "--population", "8", "--seeds", "2", "--sigma",
                        "0.2", "--learning-rate", "0.2", "--weight-decay", "0",
                        "--validation-every", "10", "--validation-seeds", "4",
                        "--validation-minutes", "1")
    assert status == 0
    trained = training.read_weights(paths["best-validation.weights"])
    start = np.zeros_like(trained)
    points = train.evaluate_members([trained, start], ["dummy_shooter"], list(range(100, 116)),
                                    1.0, 2)[:, 0]
    difference = evaluate.paired_difference(points[0, :, 0], points[0, :, 1],
                                            points[1, :, 0], points[1, :, 1])
    assert difference.value > 0.02 and difference.low > 0, difference


@pytest.mark.parametrize("tool, options", [
    ("train", ("--generations", "--population", "--seeds", "--minutes", "--sigma",
               "--learning-rate", "--weight-decay", "--form", "--opponents", "--seed",
               "--validation-every", "--validation-seeds", "--validation-minutes")),
    ("ppo", ("--frames", "--envs", "--hold", "--rollout", "--epochs", "--minibatches",
             "--learning-rate", "--gamma", "--lam", "--clip", "--entropy", "--touch-reward",
             "--jump-cost", "--return-reward", "--opponents", "--form", "--width",
             "--initial-log-std", "--initial-jump-logit", "--validation-every",
             "--validation-seeds", "--validation-minutes", "--seed")),
])
def test_help_gives_every_option_its_default_and_meaning(capsys, tool, options):
    module = importlib.import_module(f"sandlark.{tool}")
    with pytest.raises(SystemExit) as exit:
        module.main(["--help"])
    assert exit.value.code == 0
    text = " ".join(capsys.readouterr().out.split())
    for option in options:
        described = text.split(f"{option} ")[-1]
        assert "default" in described.split(" --")[0], option


def test_ctrl_c_stops_the_run_and_keeps_the_last_checkpoint(tmp_path):
    # A run long enough to be stopped mid-generation: SIGINT once the first generation is saved.
    command = [sys.executable, "-m", "sandlark.train", "--run", str(tmp_path), "--generations",
               "50", "--population", "8", "--seeds", "4", "--minutes", "3", "--threads", "2"]
    process = subprocess.Popen(command, stderr=subprocess.PIPE, bufsize=0)
    seen = b""
    while b"generation 1," not in seen:
        character = process.stderr.read(1)
        assert character, seen
        seen += character
    process.send_signal(signal.SIGINT)
    rest = process.stderr.read().decode()
    assert process.wait() == 130
    assert "interrupted; wrote the weights and the curve it had" in rest, rest
    assert "the same command carries on from" in rest and "Traceback" not in rest
    state = train.load_state(str(tmp_path / "checkpoint.npz"),
                             train.parse_arguments(command[3:])[1])
    assert 1 <= state.generation < 50
    # What it had: the last generation's weights, and the curve with its numbers.
    assert np.allclose(training.read_weights(tmp_path / "final.weights"), state.weights)
    assert len(json.loads((tmp_path / "learning-curve.json").read_text())) == state.generation
    assert (tmp_path / "learning-curve.png").exists()


@pytest.mark.parametrize("tool", ["train", "ppo"])
def test_without_matplotlib_a_run_is_refused_before_it_starts(tmp_path, tool):
    """The curve is drawn at the end of a run: its want is found before any training, with
    nothing written."""
    run = tmp_path / "run"
    hidden = ("import sys; sys.modules['matplotlib'] = None; "
              f"from sandlark import {tool}; sys.exit({tool}.main(['--run', {str(run)!r}]))")
    done = subprocess.run([sys.executable, "-c", hidden], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 2, done.stderr
    assert done.stderr.count("\n") == 1 and "needs matplotlib" in done.stderr, done.stderr
    assert not run.exists()
