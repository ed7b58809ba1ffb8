#!/usr/bin/env bash
# Installs what is missing, builds the arena and runs it with the given arguments, from this
# folder (where the arena finds the game's pictures): scripts/arena.sh dummy_shooter simple_prediction
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh arena
cmake -S . -B build/arena -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/arena -j"$(nproc)" --target sandlark-arena
exec ./build/arena/sandlark-arena "$@"
