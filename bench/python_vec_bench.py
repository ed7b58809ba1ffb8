"""Steps per second of the environments inside a training loop: the native batch
(SandlarkVectorEnv, stepped in C++ on a pool of threads) beside Gymnasium's SyncVectorEnv and
AsyncVectorEnv of single environments, with some other work between steps, as a learner's
forward pass would be.

    PYTHONPATH=build/release/python .venv/bin/python bench/python_vec_bench.py [--quick]

Episodes are short (one point) or long (five points); "loaded" runs two busy processes beside
the loop. Each figure is the best of a few runs, as the machine is shared; --quick plays one
tiny run of each, so that the tests see the benchmark still runs.
"""

import argparse
import multiprocessing
import os
import time

import numpy as np

import sandlark

OPPONENT = "dummy_shooter"


def other_work(seconds):
    """A learner's work between steps, on this thread, holding the GIL as Python code does."""
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


def busy():
    while True:
        pass


def make(kind, count, points, threads):
    settings = dict(opponent=OPPONENT, max_points=points, max_frames=0)
    if kind == "native":
        return sandlark.SandlarkVectorEnv(count, threads=threads, **settings)
    import gymnasium
    makers = [lambda: sandlark.SandlarkEnv(**settings)] * count
    if kind == "sync":
        return gymnasium.vector.SyncVectorEnv(makers)
    return gymnasium.vector.AsyncVectorEnv(makers, context="fork")


def steps_per_second(envs, steps, work, runs):
    actions = np.tile(np.array([-1.0, -0.2], dtype=np.float32), (envs.num_envs, 1))
    best = 0.0
    for run in range(runs):
        envs.reset(seed=1 + run)
        start = time.perf_counter()
        for _ in range(steps):
            envs.step(actions)
            other_work(work)
        best = max(best, steps * envs.num_envs / (time.perf_counter() - start))
    return best


def table(count, steps, work, runs, loads):
    kinds = [("native", 1), ("native", 2), ("sync", 1), ("async", 2)]
    print(f"{count} environments, {work * 1000:.1f} ms of other work a step; "
          "environment steps per second")
    print(f"{'episodes':10s} {'load':7s} " + " ".join(f"{k + ' ' + str(t) + 't':>11s}"
                                                     for k, t in kinds) + "  native 2t / sync")
    for points, name in ((1, "short"), (5, "long")):
        for load in loads:
            hogs = [multiprocessing.Process(target=busy, daemon=True) for _ in range(load)]
            for hog in hogs:
                hog.start()
            try:
                rates = []
                for kind, threads in kinds:
                    envs = make(kind, count, points, threads)
                    rates.append(steps_per_second(envs, steps, work, runs))
                    envs.close()
            finally:
                for hog in hogs:
                    hog.kill()
            print(f"{name:10s} {('idle' if not load else f'{load} busy'):7s} "
                  + " ".join(f"{r:11,.0f}" for r in rates) + f"  {rates[1] / rates[2]:17.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="one tiny run of each (the tests)")
    quick = parser.parse_args().quick
    if quick:
        table(count=2, steps=20, work=0.0, runs=1, loads=[0])
        return
    print(f"{len(os.sched_getaffinity(0))} cores")
    for work in (0.0, 0.001):
        table(count=16, steps=3000, work=work, runs=3, loads=[0, 2])


if __name__ == "__main__":
    main()
