#!/usr/bin/env bash
# `cmake --install` puts a module that imports and draws from anywhere, pictures included.
# Usage: install_test.sh BUILD_DIR PYTHON
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
cd "$prefix"
PYTHONPATH="$prefix/lib/python3/dist-packages" "$2" - <<'PY'
import sandlark
assert sandlark.__file__.startswith(__import__("os").getcwd()), sandlark.__file__
match = sandlark.Match(seed=1, render=True)
match.step()
frame = match.render()
sky = frame[300, 30]
assert int(sky[2]) > int(sky[0]) + 40, f"no sky in the installed module's picture: {sky}"
print("installed module imports, plays and draws")
PY
