"""Frames per second of sandlark.ppo's training loop on one thread and on every core: its
rollouts played in C++ (the network, its draws and the matches: sandlark's Rollouts), and
beside them the same rollouts stepped from Python (the network in torch, a decision a step of
SandlarkVectorEnv, the touches read from the events), as PPO played them before; then the
update in torch on one thread and on every core.

    PYTHONPATH=build/release/python .venv/bin/python bench/ppo_bench.py [--quick]

The settings are the apprentice's (48 matches, a decision held 2 frames, 256 decisions a
rollout; --hold 4 --rollout 128 for the league run's), the plain form's network or, with
--form, another's (the residual form's rollouts are not stepped from Python: PPO never played
it so). Each figure is the best of a few updates; --quick plays one tiny one of each, so that
the tests see the benchmark still runs.
"""

import argparse
import dataclasses
import math
import os
import time

import numpy as np
import torch

from sandlark import ppo, training
from sandlark.env import MIRRORED_HALF, SandlarkVectorEnv

OPPONENTS = ("dummy_shooter", "simple_prediction")


def python_collect(agent, batches, settings):
    """A rollout as PPO played it from Python: one torch forward a decision, `hold` steps."""
    for _ in range(settings.rollout):
        for env, side in batches:
            views = env.observations
            inputs, _ = agent.inputs(views)
            with torch.no_grad():
                out = agent.actor(torch.from_numpy(inputs))
                runs = torch.distributions.Normal(out[:, 0], agent.log_std.exp()).sample()
                jumps = torch.distributions.Bernoulli(logits=out[:, 1]).sample()
            half = MIRRORED_HALF / 2
            actions = np.stack([jumps.numpy(), half + half * np.tanh(runs.numpy())], 1)
            for _ in range(settings.hold):
                env.observations, _, _, _, info = env.step(actions.astype(np.float32))
                sum(1 for events in info["events"] for e in events
                    if e["kind"] == "touch" and e["side"] == side)


def python_batches(settings, threads):
    per_batch = settings.envs // (2 * len(settings.opponents))
    batches = []
    for name in settings.opponents:
        for side in ("right", "left"):
            env = SandlarkVectorEnv(per_batch, opponent=name, side=side, max_points=5,
                                    actions="metres", threads=threads,
                                    autoreset_mode="same_step")
            env.observations = env.reset(seed=1)[0]
            batches.append((env, side))
    return batches


def best_seconds(work, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def measure(settings, repeats):
    cores = len(os.sched_getaffinity(0))
    frames = settings.frames_per_update
    agent = ppo.Agent(settings, torch)
    generator = np.random.default_rng(1)
    print(f"{cores} cores; {settings.envs} matches x {settings.rollout} decisions x "
          f"{settings.hold} frames = {frames:,} frames an update")
    print(f"{'threads':>8s} {'rollout in C++':>15s} {'from Python':>12s} {'update':>9s} "
          f"{'C++ rollout + update':>21s}")
    for threads in sorted({1, cores}):
        torch.set_num_threads(1)
        matches = ppo.Matches(settings, threads)
        collected = []
        native = best_seconds(
            lambda: collected.append(ppo.collect(agent, matches, settings, None)[0]), repeats)
        stepped = float("nan")
        if settings.form in training.NETWORK_FORMS:
            batches = python_batches(settings, threads)
            stepped = best_seconds(lambda: python_collect(agent, batches, settings), repeats)
            for env, _ in batches:
                env.close()  # frees its matches: a process holds at most 128 at once
        updates = {}
        for torch_threads in sorted({1, threads}):
            torch.set_num_threads(torch_threads)
            updates[torch_threads] = best_seconds(
                lambda: ppo.update(agent, collected[-1], settings, generator), repeats)
        update = min(updates.values())
        del matches  # its matches too, before the next thread count makes its own
        python = f"{'-':>12s}" if math.isnan(stepped) else f"{frames / stepped:10,.0f}/s"
        print(f"{threads:8d} {frames / native:13,.0f}/s {python} "
              f"{update * 1000:7.0f}ms {frames / (native + update):19,.0f}/s")
        if len(updates) > 1:
            print(f"{'':8s} the update on {threads} torch threads: {updates[threads] * 1000:.0f} "
                  f"ms, on one: {updates[1] * 1000:.0f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="one tiny run of each (the tests)")
    parser.add_argument("--hold", type=int, default=2, help="frames each decision is held for")
    parser.add_argument("--rollout", type=int, default=256, help="decisions per match an update")
    parser.add_argument("--form", choices=ppo.FORMS, default="plain",
                        help="the policy's form (default plain)")
    arguments = parser.parse_args()
    quick = arguments.quick
    settings = ppo.Settings(envs=48, hold=arguments.hold, rollout=arguments.rollout,
                            opponents=OPPONENTS + ("league",), form=arguments.form)
    if quick:
        settings = dataclasses.replace(settings, envs=4, rollout=4, opponents=OPPONENTS)
    # The league is met in Python's form as its first opponent: the timing is the same.
    measured = dataclasses.replace(settings, opponents=tuple(
        "dummy_shooter" if name == "league" else name for name in settings.opponents))
    with training.blas_on_one_thread():  # as sandlark.ppo trains
        measure(measured, 1 if quick else 3)


if __name__ == "__main__":
    main()
