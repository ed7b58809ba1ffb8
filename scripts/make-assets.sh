#!/usr/bin/env bash
# Renders the pictures in assets/ from their SVG sources in assets/src/.
# Needs Debian's librsvg2-bin (rsvg-convert); the game itself only reads the committed PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || {
  echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2
  exit 1
}
for svg in assets/src/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert --format=png --output="assets/$name.png" "$svg"
  echo "assets/$name.png"
done
