"""Frames per second of the vectorised environment, against the C++ match's own step.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_vec_bench.py

For 1, 16 and 64 matches on 1 and 2 threads: simulated frames per second of wall time through
SandlarkVectorEnv.step (NumPy actions in; observations, rewards and flags out), beside the same
frames of the same matches played by Match::step alone in C++ on one thread, one match after
the other. Each figure is the best of five runs, as the machine is shared.
"""

import time

import numpy as np

import sandlark

FRAMES = 1200  # per match and run
RUNS = 5
OPPONENT = "dummy_shooter"
TARGET_X = 8.0  # the agent's fixed action: stand at 8 m, never jump


def native_rate(count):
    seeds = list(range(1, count + 1))
    seconds = min(sandlark._sandlark.time_match_steps(FRAMES, seeds, OPPONENT, TARGET_X)
                  for _ in range(RUNS))
    return FRAMES * count / seconds


def vector_rate(count, threads):
    envs = sandlark.SandlarkVectorEnv(count, opponent=OPPONENT, max_points=0, max_frames=0,
                                      threads=threads, seed=1)
    actions = np.tile(np.array([0.0, TARGET_X], dtype=np.float32), (count, 1))
    best = 0.0
    for _ in range(RUNS):
        envs.reset(seed=1)
        start = time.perf_counter()
        for _ in range(FRAMES):
            envs.step(actions)
        best = max(best, FRAMES * count / (time.perf_counter() - start))
    return best


def main():
    print("matches  C++ step  batch, 1 thread   overhead  batch, 2 threads  2 against 1")
    for count in (1, 16, 64):
        native = native_rate(count)
        one = vector_rate(count, 1)
        two = vector_rate(count, 2)
        print(f"{count:7d}  {native:8,.0f}  {one:15,.0f}  {native / one - 1:8.1%}  "
              f"{two:16,.0f}  {two / one:11.2f}")


if __name__ == "__main__":
    main()
