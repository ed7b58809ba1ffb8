"""python3 -m sandlark.ppo: the network it trains is the one the game plays, a short run writes
a policy the game takes and carries on from its checkpoint, and bad settings are refused."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import sandlark
from sandlark import ppo, training

torch = pytest.importorskip("torch")

SHORT = ["--frames", "4000", "--envs", "4", "--rollout", "16", "--validation-every", "1",
         "--validation-seeds", "2", "--validation-minutes", "0.2", "--threads", "2"]


@pytest.mark.parametrize("form", ["plain", "residual"])
def test_the_trained_network_acts_in_cpp_as_in_torch(form):
    agent = ppo.Agent(ppo.Settings(form=form), torch)
    with torch.no_grad():
        for parameter in agent.actor.parameters():
            parameter.normal_(0, 0.5)
    policy = sandlark.Policy(ppo.actor_weights(agent.actor))
    assert policy.form == form
    views = np.random.default_rng(3).uniform(-8, 8, (200, len(sandlark.observation_names)))
    views[:, 12:] = np.abs(np.round(views[:, 12:]))  # counts and flags as the view has them
    views[:, 16:18] = np.minimum(views[:, 16:18], 1)
    views = views.astype(np.float32)
    inputs, _ = agent.inputs(views)
    with torch.no_grad():
        expected = agent.actions(agent.mean(torch.from_numpy(inputs)).numpy(), views, inputs)
    for view, (want_jump, want_x) in zip(views, expected):
        jumps, x = policy.act(view)
        assert jumps == bool(want_jump)
        assert x == pytest.approx(want_x, abs=1e-4)


def test_a_short_run_writes_a_plain_policy_and_carries_on(tmp_path, capsys):
    assert ppo.main([*SHORT, "--run", str(tmp_path)]) == 0
    weights = sandlark.Policy(training.read_weights(tmp_path / "policy.weights"))
    assert weights.form == "plain" and np.any(weights.weights != 0)
    assert sorted(os.listdir(tmp_path)) == ["checkpoint.pt", "learning-curve.png",
                                            "policy.weights"]
    # Carried on to more frames from where it stopped.
    capsys.readouterr()
    assert ppo.main([*SHORT[2:], "--frames", "6000", "--run", str(tmp_path)]) == 0
    saved = torch.load(tmp_path / "checkpoint.pt")
    assert saved["update"] == -(-6000 // (4 * 16 * 4))  # updates of 4 matches x 16 x 4 frames
    match = sandlark.Match(seed=1, left=str(tmp_path / "policy.weights"),
                           right="dummy_shooter")
    match.step_many(60)


@pytest.mark.parametrize("arguments, message", [
    (["--envs", "3"], "envs must be a multiple"),
    (["--opponents", "nobody"], "unknown controller 'nobody'"),
    (["--minibatches", "7"], "minibatches must divide"),
])
def test_bad_settings_are_refused_with_one_line(tmp_path, capsys, arguments, message):
    assert ppo.main([*SHORT, "--run", str(tmp_path / "run"), *arguments]) == 2
    error = capsys.readouterr().err
    assert message in error and error.count("\n") == 1, error
    assert not os.path.exists(tmp_path / "run")  # nothing half-done


def test_ctrl_c_stops_a_run_at_once_even_while_it_validates(tmp_path):
    """Long validations (a few hundred matches after every update): whenever Ctrl-C comes once
    the run is under way, it ends within moments with status 130, saying where it carries on."""
    run_folder = tmp_path / "run"
    command = [sys.executable, "-m", "sandlark.ppo", "--frames", "1000000", "--envs", "4",
               "--rollout", "16", "--validation-every", "1", "--validation-seeds", "200",
               "--validation-minutes", "2", "--threads", "2", "--run", str(run_folder)]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 120
    while not run_folder.exists() and time.monotonic() < deadline:
        assert run.poll() is None, run.stderr.read()
        time.sleep(0.05)
    time.sleep(1.0)  # into its first rollouts or validation, whichever: both must stop at once
    run.send_signal(signal.SIGINT)
    sent = time.monotonic()
    _, err = run.communicate(timeout=120)
    waited = time.monotonic() - sent
    assert run.returncode == 130, err
    assert "interrupted; the same command carries on from" in err
    assert waited < 5, f"{waited:.1f} s to stop"  # one validation alone takes half a minute
