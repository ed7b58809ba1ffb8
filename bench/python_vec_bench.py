"""Steps per second of the environments inside a training loop: the native batch
(SandlarkVectorEnv, stepped in C++ on a pool of threads) beside Gymnasium's SyncVectorEnv and
AsyncVectorEnv of single environments, with some other work between steps, as a learner's
forward pass would be.

    PYTHONPATH=build/release/python .venv/bin/python bench/python_vec_bench.py [--quick]

Episodes are short (one point) or long (five points); "busy" runs twice as many spinning
processes as the loop may use cores beside it, a loaded machine. Each figure is the median of
three runs; --quick plays one tiny run of each, so that the tests see the benchmark still
runs.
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
    rates = []
    for run in range(runs):
        envs.reset(seed=1 + run)
        start = time.perf_counter()
        for _ in range(steps):
            envs.step(actions)
            other_work(work)
        rates.append(steps * envs.num_envs / (time.perf_counter() - start))
    return float(np.median(rates))


# The native batch on 1, 2 and 4 threads and on its default (None: the cores the machine's load
# leaves free, up to one a match), then Gymnasium's own vectors of single environments.
KINDS = [("native", 1), ("native", 2), ("native", 4), ("native", None), ("sync", 1),
         ("async", 2)]


def table(count, steps, work, runs, loads):
    names = [f"{kind} {'default' if threads is None else f'{threads}t'}"
             for kind, threads in KINDS]
    print(f"{count} environments, {work * 1000:.1f} ms of other work a step; "
          "environment steps per second (the median of the runs)")
    print(f"{'episodes':9s} {'load':8s} " + " ".join(f"{n:>14s}" for n in names)
          + "  default / sync")
    for points, name in ((1, "short"), (5, "long")):
        for load in loads:
            hogs = [multiprocessing.Process(target=busy, daemon=True) for _ in range(load)]
            for hog in hogs:
                hog.start()
            try:
                rates = []
                for kind, threads in KINDS:
                    envs = make(kind, count, points, threads)
                    rates.append(steps_per_second(envs, steps, work, runs))
                    envs.close()
            finally:
                for hog in hogs:
                    hog.kill()
            print(f"{name:9s} {('idle' if not load else f'{load} busy'):8s} "
                  + " ".join(f"{r:14,.0f}" for r in rates) + f"  {rates[3] / rates[4]:15.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="one tiny run of each (the tests)")
    quick = parser.parse_args().quick
    if quick:
        table(count=2, steps=20, work=0.0, runs=1, loads=[0])
        return
    cores = len(os.sched_getaffinity(0))
    print(f"{cores} cores; busy: {2 * cores} processes spinning beside the loop")
    for work in (0.0, 0.001):
        table(count=16, steps=1500, work=work, runs=3, loads=[0, 2 * cores])


if __name__ == "__main__":
    main()
