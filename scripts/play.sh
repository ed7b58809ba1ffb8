#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh game
cmake -S . -B build/game -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/game -j"$(nproc)" --target sandlark
exec ./build/game/sandlark
