"""Stable-Baselines3's PPO with its own defaults on a registered environment (with the
arguments given, and a shaped reward for a try), for a stated wall time, as an outside
researcher would run it; then the trained policy, played
deterministically, against an opponent on held-out seeds from both sides, each side apart and
pooled with 95 % intervals (the seed the unit). Writes the run's folder: the model
(model.zip) and its policy alone (policy.pt), the curve's numbers (curve.csv: timesteps,
episodes' mean return, minutes) and its picture, and the table.

With Debian's PyTorch (1.13), PPO.load cannot read model.zip back: its safe loader refuses the
optimiser's saved floats. The policy, what the held-out matches play, loads with
stable_baselines3.common.policies.ActorCriticPolicy.load("RUN/policy.pt").

    python3 scripts/sb3_defaults.py --minutes 30 --run runs/sb3 [--env Sandlark-v2] \\
        [--envs 8] [--env-args '{"frame_skip": 8}'] [--seed 1] [--seeds 97001-97040]
    python3 scripts/sb3_defaults.py --envs 1 --env Sandlark-v1 --return-reward 0.5 ...

It trains on --envs environments at once (8 by default) stepped together in C++
(sandlark.sb3.SandlarkSB3VecEnv, with the id's own arguments), which plays what SB3's
make_vec_env of as many would play, faster; with --envs 1, on one from gymnasium.make, as SB3's
first examples do, which a shaped reward for a try (--return-reward, --touch-reward) needs.

Torch and the batch run on the threads given (--threads, 2 by default), as on a 2-core machine.
The held-out matches are scored on points alone (the environment's approach reward set to
zero).
"""

import argparse
import csv
import json
import os
import sys
import textwrap
import time

import gymnasium
import numpy as np
import torch
from stable_baselines3 import PPO
from stable_baselines3.common.callbacks import BaseCallback
from stable_baselines3.common.monitor import Monitor
from stable_baselines3.common.vec_env import VecMonitor

import sandlark  # registers the environments
from sandlark import _sandlark
from sandlark.evaluate import share_interval
from sandlark.sb3 import SandlarkSB3VecEnv


class ReturnReward(gymnasium.Wrapper):
    """Adds `per_return` each time the ball, in play, crosses to the opponent's half after a
    touch of the agent's own, and `per_touch` for each own touch: shaping for a try."""

    def __init__(self, env, per_return, per_touch):
        super().__init__(env)
        self.per_return, self.per_touch = per_return, per_touch
        self.armed, self.ball_x = False, 0.0

    def reset(self, **kwargs):
        observation, info = self.env.reset(**kwargs)
        self.armed, self.ball_x = False, float(observation[2])
        return observation, info

    def step(self, action):
        observation, reward, terminated, truncated, info = self.env.step(action)
        own = self.env.unwrapped._settings["side"]
        for event in info["events"]:
            if event["kind"] == "touch":
                self.armed = event["side"] == own
                reward += self.per_touch * self.armed
            elif event["kind"] == "point":
                self.armed = False
        ball_x = float(observation[2])
        if self.armed and self.ball_x > 0 >= ball_x:
            reward += self.per_return
            self.armed = False
        self.ball_x = ball_x
        return observation, reward, terminated, truncated, info


class Clock(BaseCallback):
    """Stops the run after its wall time, and notes the curve at each rollout's end."""

    def __init__(self, seconds):
        super().__init__()
        self.seconds, self.started, self.rows = seconds, time.monotonic(), []

    def _on_step(self):
        return time.monotonic() - self.started < self.seconds

    def _on_rollout_end(self):
        returns = [episode["r"] for episode in self.model.ep_info_buffer]
        self.rows.append((self.num_timesteps, float(np.mean(returns)) if returns else 0.0,
                          (time.monotonic() - self.started) / 60))


def held_out_env(env_id, env_args, opponent, side, minutes):
    """One side's held-out matches, scored on points alone: the reward without any shaping."""
    return gymnasium.make(env_id, **{**env_args, "opponent": opponent, "side": side,
                                     "max_points": 0, "approach_reward": 0.0,
                                     "max_frames": _sandlark.frames_in(minutes)})


def held_out(model, env_id, env_args, opponent, seeds, minutes):
    """Points won and lost by side (seeds x 2, the left first) in matches of `minutes`."""
    won, lost = np.zeros((len(seeds), 2)), np.zeros((len(seeds), 2))
    for column, side in enumerate(("left", "right")):
        env = held_out_env(env_id, env_args, opponent, side, minutes)
        for row, seed in enumerate(seeds):
            observation, _ = env.reset(seed=seed)
            done = False
            while not done:
                action, _ = model.predict(observation, deterministic=True)
                observation, reward, terminated, truncated, _ = env.step(action)
                won[row, column] += reward > 0
                lost[row, column] += reward < 0
                done = terminated or truncated
        env.close()
    return won, lost


def table(won, lost, opponent):
    lines = [f"| against `{opponent}` | share (95 % interval) | points |", "|---|---|---|"]
    for label, w, l in (("on the left", won[:, 0], lost[:, 0]),
                        ("on the right", won[:, 1], lost[:, 1]),
                        ("pooled", won.sum(axis=1), lost.sum(axis=1))):
        share = share_interval(w, l)
        lines.append(f"| {label} | {share.value:.3f} ({share.low:.3f}-{share.high:.3f}) | "
                     f"{int(w.sum() + l.sum())} |")
    return "\n".join(lines)


def plot(rows, path, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4), dpi=100)
    axes.plot([r[0] / 1e6 for r in rows], [r[1] for r in rows])
    axes.axhline(0, color="grey", linewidth=0.8, linestyle="--")
    axes.set_xlabel("million steps")
    axes.set_ylabel("mean return of the last 100 episodes\n(points won - lost, and shaping)")
    axes.set_title("\n".join(textwrap.wrap(title, 80)), fontsize=9)
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)


def training_envs(arguments, env_args):
    """One environment through gymnasium.make, or --envs of them in the C++ batch."""
    if arguments.envs == 1:
        env = gymnasium.make(arguments.env, **env_args)
        if arguments.return_reward or arguments.touch_reward:
            env = ReturnReward(env, arguments.return_reward, arguments.touch_reward)
        return Monitor(env)
    settings = {**gymnasium.spec(arguments.env).kwargs, **env_args}
    return VecMonitor(SandlarkSB3VecEnv(arguments.envs, threads=arguments.threads, **settings))


def checked_env_args(parser, arguments):
    """--env-args as make()'s arguments, refused in one line, before anything is written or
    trained, unless the environment, its held-out opponent and match length take them."""
    try:
        env_args = json.loads(arguments.env_args)
    except json.JSONDecodeError as error:
        parser.error(f"--env-args: not JSON ({error})")
    if not isinstance(env_args, dict):
        parser.error('--env-args: a JSON object of make()\'s arguments, such as '
                     '\'{"frame_skip": 8}\'')
    try:
        held_out_env(arguments.env, env_args, arguments.opponent, "left",
                     arguments.match_minutes).close()
    except (ValueError, TypeError, gymnasium.error.Error) as error:
        # Gymnasium's own words end with every argument the creator was given.
        parser.error(str(error).split(" was raised from the environment creator")[0])
    return env_args


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--env", default="Sandlark-v2")
    parser.add_argument("--env-args", default="{}", help="JSON: arguments given to make()")
    parser.add_argument("--envs", type=int, default=8,
                        help="environments trained on at once, in the C++ batch; 1: one from "
                             "gymnasium.make")
    parser.add_argument("--minutes", type=float, default=30.0, help="wall time to train")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--opponent", default="dummy_shooter", help="held out against")
    parser.add_argument("--seeds", default="97001-97040",
                        help="held-out seeds and ranges, such as 97001-97040 or 1,4,9-12")
    parser.add_argument("--match-minutes", type=float, default=5.0)
    parser.add_argument("--run", required=True, help="the run's folder")
    parser.add_argument("--return-reward", type=float, default=0.0, help="shaping, for a try")
    parser.add_argument("--touch-reward", type=float, default=0.0, help="shaping, for a try")
    arguments = parser.parse_args()
    try:  # before the half hour of training, not after it
        seeds = _sandlark.check_seeds(arguments.seeds)
    except ValueError as error:
        parser.error(str(error))
    for option in ("minutes", "match_minutes"):
        if not getattr(arguments, option) > 0:  # an unending match never reports
            parser.error(f"--{option.replace('_', '-')}: more than 0, not "
                         f"{getattr(arguments, option):g}")
    if not 1 <= arguments.envs <= sandlark.env.MOST_MATCHES:
        parser.error(f"--envs: from 1 to {sandlark.env.MOST_MATCHES}, not {arguments.envs}")
    if arguments.envs > 1 and (arguments.return_reward or arguments.touch_reward):
        parser.error("--return-reward and --touch-reward shape one environment: give --envs 1")
    env_args = checked_env_args(parser, arguments)
    torch.set_num_threads(arguments.threads)
    os.makedirs(arguments.run, exist_ok=True)

    model = PPO("MlpPolicy", training_envs(arguments, env_args), seed=arguments.seed,
                device="cpu")
    clock = Clock(arguments.minutes * 60)
    model.learn(total_timesteps=10**12, callback=clock)
    model.save(os.path.join(arguments.run, "model.zip"))
    model.policy.save(os.path.join(arguments.run, "policy.pt"))
    with open(os.path.join(arguments.run, "curve.csv"), "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(["timesteps", "mean_episode_return", "minutes"])
        writer.writerows(clock.rows)
    title = (f"SB3 PPO, its defaults, on {arguments.env} {arguments.env_args}, "
             f"{arguments.envs} at once: {model.num_timesteps:,} steps in "
             f"{arguments.minutes:g} min")
    plot(clock.rows, os.path.join(arguments.run, "curve.png"), title)

    won, lost = held_out(model, arguments.env, env_args, arguments.opponent, seeds,
                         arguments.match_minutes)
    text = (f"{title}\nheld out: seeds {arguments.seeds}, {arguments.match_minutes:g}-minute "
            f"matches, deterministic play\n\n{table(won, lost, arguments.opponent)}\n")
    with open(os.path.join(arguments.run, "held-out.md"), "w") as file:
        file.write(text)
    print(text)


if __name__ == "__main__":
    sys.exit(main())
