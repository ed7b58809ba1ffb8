#!/usr/bin/env bash
# `pip install .` as a researcher runs it: into a fresh virtual environment (seeing Debian's
# NumPy), building the native part with CMake; the installed package imports from anywhere,
# plays, draws with its pictures and confines a controller library with its own sandbox.
# Usage: install_test.sh SOURCE_DIR PYTHON LIBRARY
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$2" -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --verbose --disable-pip-version-check "$1" \
  >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log" >&2; exit 1; }
# pip builds the module alone, and says nothing of what it leaves out on purpose.
if grep -n "FFmpeg\|left out" "$scratch/pip.log" >&2; then
  echo "pip's build speaks of what it leaves out on purpose" >&2
  exit 1
fi
cd "$scratch"
"$scratch/venv/bin/python" - "$3" <<'PY'
import os
import sys

import sandlark

assert sandlark.__file__.startswith(os.path.join(os.getcwd(), "venv")), sandlark.__file__
match = sandlark.Match(seed=1, render=True)
match.step()
sky = match.render()[300, 30]
assert int(sky[2]) > int(sky[0]) + 40, f"no sky in the installed module's picture: {sky}"
played = sandlark.play_match(sys.argv[1], "simple_prediction", seed=1, minutes=0.1)
assert played["forfeit"] is None, played
print("installed with pip: imports, plays, draws and confines a library")
PY

# Beside a Gymnasium too old for the environments (1.0, before its autoreset modes): one warning
# that says so, and the environments work as plain classes.
"$scratch/venv/bin/python" -m pip install --quiet --disable-pip-version-check gymnasium==1.0.0
"$scratch/venv/bin/python" - <<'PY'
import warnings

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import sandlark
said = [str(w.message) for w in caught]
assert len(said) == 1 and "Gymnasium 1.0.0 is too old for Sandlark" in said[0], said
env = sandlark.SandlarkEnv(max_frames=10)
env.reset(seed=1)
assert env.step([0.0, 0.0])[3] is False
print("with Gymnasium 1.0: one warning, plain classes")
PY
