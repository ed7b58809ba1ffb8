#!/usr/bin/env bash
# Builds optimised and runs the benchmarks (headless, on SDL's offscreen driver), then the
# Python batch's and PPO's training loop, and the game's window on raylib against SDL under Xvfb.
# Extra arguments go to Google Benchmark, e.g.
# --benchmark_filter=Match.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target sandlark_bench _sandlark sandlark window_bench_raylib \
  window_bench_headless
SDL_VIDEODRIVER=offscreen ./build/release/bench/sandlark_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
python=$(scripts/python-env.sh)
PYTHONPATH=build/release/python "$python" bench/python_vec_bench.py
PYTHONPATH=build/release/python "$python" bench/ppo_bench.py
bench/window_bench.sh build/release "$python"
