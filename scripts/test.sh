#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test:
# the whole suite, then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/python-env.sh >/dev/null  # .venv: Gymnasium, PettingZoo and moviepy for the Python tests
jobs=$(nproc)

# The code's layout is .clang-format's, in every C and C++ file the repository holds.
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build/test -DSANDLARK_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

cmake -S . -B build/sanitize -DSANDLARK_WERROR=ON -DSANDLARK_SANITIZE=ON -DSANDLARK_BENCHMARKS=OFF \
  -DSANDLARK_TEST_VIDEO_DRIVER=dummy >/dev/null
cmake --build build/sanitize -j"$jobs" --target sandlark_tests sandlark close_window window_shot make_png \
  sandlark-arena sandlark-sandbox
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/sanitize --output-on-failure -j"$jobs" -L "unit|sandbox"
# The game itself in a real window: memory errors and undefined behaviour end it with an error.
# Its leaks are memcheck's to find (memcheck_e2e above): the OpenGL driver unloads itself at exit,
# which leaves LeakSanitizer nothing to name.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/sanitize --output-on-failure -L window
