"""Stable-Baselines3 on the native batch: SandlarkSB3VecEnv plays what SB3's own DummyVecEnv of
single environments plays, seed for seed and step for step, passes SB3's checks of a vector
environment's wrappers and trains PPO for a few updates; scripts/sb3_defaults.py writes a run
folder whose policy loads back with the PyTorch it runs on."""

import pathlib
import subprocess
import sys

import numpy as np
import pytest

import sandlark

gymnasium = pytest.importorskip("gymnasium")
stable_baselines3 = pytest.importorskip("stable_baselines3")
from stable_baselines3.common.env_checker import check_env  # noqa: E402
from stable_baselines3.common.vec_env import (DummyVecEnv, VecMonitor,  # noqa: E402
                                              VecNormalize)

from sandlark.sb3 import SandlarkSB3VecEnv  # noqa: E402

SHORT = dict(opponent="dummy_shooter", max_points=1, max_frames=300, frame_skip=4)


@pytest.mark.parametrize("actions", ["normalized", "discrete"])
def test_the_batch_plays_what_sb3s_dummy_vec_env_of_single_environments_plays(actions):
    settings = dict(SHORT, actions=actions)
    ours = SandlarkSB3VecEnv(3, **settings)
    theirs = DummyVecEnv([lambda: sandlark.SandlarkEnv(**settings)] * 3)
    check_env(sandlark.SandlarkEnv(**settings))  # SB3's checker on the single form
    for envs in (ours, theirs):
        envs.seed(11)
    observations = [ours.reset(), theirs.reset()]
    assert np.array_equal(*observations)
    ours.action_space.seed(0)
    ended = 0
    for _ in range(200):  # past several episodes' ends
        chosen = np.stack([ours.action_space.sample() for _ in range(3)])
        (obs_a, rew_a, done_a, info_a), (obs_b, rew_b, done_b, info_b) = (
            ours.step(chosen), theirs.step(chosen))
        assert np.array_equal(obs_a, obs_b) and np.array_equal(rew_a, rew_b)
        assert np.array_equal(done_a, done_b)
        for a, b, done in zip(info_a, info_b, done_a):
            assert a["TimeLimit.truncated"] == b["TimeLimit.truncated"]
            if done:
                assert np.array_equal(a["terminal_observation"], b["terminal_observation"])
        ended += int(done_a.sum())
    assert ended > 3
    ours.close()


def test_ppo_trains_on_the_batch_through_sb3s_wrappers():
    envs = VecNormalize(VecMonitor(SandlarkSB3VecEnv(4, **SHORT)))
    model = stable_baselines3.PPO("MlpPolicy", envs, n_steps=64, batch_size=64, n_epochs=1,
                                  seed=0, device="cpu")
    model.learn(512)
    observation = envs.reset()
    actions, _ = model.predict(observation, deterministic=True)
    assert actions.shape == (4, 2) and np.isfinite(actions).all()
    envs.close()


SB3_DEFAULTS = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "sb3_defaults.py"


@pytest.mark.parametrize("env_id, envs", [("Sandlark-v1", 1), ("Sandlark-v2", 2)])
def test_the_defaults_script_writes_a_policy_that_loads_back_and_plays(tmp_path, env_id, envs):
    done = subprocess.run([sys.executable, str(SB3_DEFAULTS), "--env", env_id, "--envs",
                           str(envs), "--minutes", "0.05", "--threads", "1", "--seeds", "97001",
                           "--match-minutes", "0.5", "--run", str(tmp_path)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "curve.csv").read_text().startswith("timesteps,mean_episode_return")
    assert "| pooled |" in (tmp_path / "held-out.md").read_text()
    from stable_baselines3.common.policies import ActorCriticPolicy
    policy = ActorCriticPolicy.load(str(tmp_path / "policy.pt"), device="cpu")
    env = gymnasium.make(env_id)
    observation, _ = env.reset(seed=1)
    action, _ = policy.predict(observation, deterministic=True)
    assert env.action_space.contains(action.astype(env.action_space.dtype))


@pytest.mark.parametrize("option, value, message", [
    ("--seeds", "97001-x", "seeds: not a whole number"),
    ("--envs", "0", "--envs: from 1 to 128, not 0"),
    ("--envs", "2 --return-reward 0.5", "shape one environment: give --envs 1"),
    ("--env-args", "{frame_skip: 8}", "--env-args: not JSON"),
    ("--env-args", "[8]", "--env-args: a JSON object"),
    ("--env-args", '{"frame_skip": 0}', "frame_skip: a whole number from 1"),
    ("--env-args", '{"frameskip": 8}', "unexpected keyword argument 'frameskip'"),
    ("--opponent", "nobody", "opponent: unknown controller 'nobody'"),
    ("--match-minutes", "0", "--match-minutes: more than 0, not 0"),
    ("--minutes", "nan", "--minutes: more than 0, not nan"),
    ("--env", "Sandlark-v9", "Environment version `v9`")])
def test_the_defaults_script_refuses_bad_options_before_it_trains(tmp_path, option, value,
                                                                   message):
    values = [value] if option == "--env-args" else value.split()
    done = subprocess.run([sys.executable, str(SB3_DEFAULTS), option, *values,
                           "--run", str(tmp_path / "run")], capture_output=True, text=True)
    assert done.returncode == 2
    assert message in done.stderr.splitlines()[-1]
    assert not (tmp_path / "run").exists()
