#!/usr/bin/env bash
# Makes the virtual environment .venv beside this script's folder, as a researcher would: Debian's
# /usr/bin/python3 (the Python the module is built for) with Debian's packages visible (NumPy, Dask,
# PyTorch, pytest), and Gymnasium, PettingZoo and moviepy from PyPI at the versions that
# python/requirements-research.txt pins, and Stable-Baselines3 as python/requirements-sb3.txt
# pins it (without its declared dependencies: see that file). Idempotent: an environment that
# already has them is left alone. Prints the environment's python.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$PWD/.venv
requirements=python/requirements-research.txt
without_dependencies=python/requirements-sb3.txt
stamp=$venv/.requirements
if [ ! -x "$venv/bin/python" ]; then
  /usr/bin/python3 -m venv --system-site-packages "$venv" >&2
fi
if ! cat "$requirements" "$without_dependencies" | cmp -s - "$stamp"; then
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check -r "$requirements" >&2
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-deps \
    -r "$without_dependencies" >&2
  cat "$requirements" "$without_dependencies" > "$stamp"
fi
echo "$venv/bin/python"
