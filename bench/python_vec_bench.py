"""Frames per second of the vectorised environment, against the C++ match's own step.

    PYTHONPATH=build-release/python /usr/bin/python3 bench/python_vec_bench.py

For 1, 16 and 64 matches on 1 and 2 threads: simulated frames per second of wall time through
SandlarkVectorEnv.step (NumPy actions in, observations, rewards and flags out), and the Python
overhead against Match::step timed in C++ on one thread (the same frames with no Python at all).
Each figure is the best of five runs, as the machine is shared.
"""

import time

import numpy as np

import sandlark

FRAMES = 1200  # per match and run
RUNS = 5


def best_rate(function, frames):
    best = 0.0
    for _ in range(RUNS):
        start = time.perf_counter()
        function()
        best = max(best, frames / (time.perf_counter() - start))
    return best


def vector_rate(count, threads):
    envs = sandlark.SandlarkVectorEnv(count, opponent="dummy_shooter", max_points=0,
                                      max_frames=0, threads=threads, seed=1)
    envs.reset()
    actions = np.tile(np.array([0.0, 8.0], dtype=np.float32), (count, 1))

    def run():
        for _ in range(FRAMES):
            envs.step(actions)
    return best_rate(run, FRAMES * count)


def main():
    native = best_rate(lambda: sandlark._sandlark.time_match_steps(FRAMES), FRAMES)
    print(f"Match::step in C++, one thread: {native:,.0f} frames/s")
    print("matches  threads  frames/s   per thread against C++   2 threads against 1")
    for count in (1, 16, 64):
        one = vector_rate(count, 1)
        two = vector_rate(count, 2)
        print(f"{count:7d}  {1:7d}  {one:9,.0f}   {one / native:10.2f}")
        print(f"{count:7d}  {2:7d}  {two:9,.0f}   {two / 2 / native:10.2f}   {two / one:19.2f}")


if __name__ == "__main__":
    main()
