"""The same states of the game drawn by both backends, held to each other pixel by pixel.

Usage (under xvfb-run, from the source tree): compare_backends.py DRAW_STATES_HEADLESS DRAW_STATES_RAYLIB

Each program draws the same frames of the same match (tests/backends/draw_states.cpp). A pixel
agrees when no channel differs by more than 8 levels; every shot must agree on at least 99.8 % of
its pixels. The pixels that differ are listed by kind: the score, the physics outlines (where a
shot's outlines change its twin without them), the edges of pictures (where the picture changes
sharply within a pixel, so that the two backends' sampling shows), and the insides of pictures.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

TOLERANCE = 8  # levels per channel
LEAST_AGREEMENT = 0.998
SCORE_BAND = (slice(0, 60), slice(540, 740))  # rows, columns: the score at the top centre
EDGE = 48  # a change this large within a pixel's neighbours makes it an edge


def read_ppm(path):
    data = path.read_bytes()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    assert magic == b"P6" and depth == b"255", path
    return np.frombuffer(pixels, np.uint8).reshape(height, width, 3).astype(np.int16)


def draw(program, folder):
    """The shots in the order drawn, each with the line that says its frame and score."""
    said = subprocess.run([program, str(folder)], check=True, capture_output=True, text=True,
                          timeout=240).stdout.splitlines()
    return {line.split(":")[0]: (read_ppm(folder / f"{line.split(':')[0]}.ppm"), line)
            for line in said}


def differs(a, b):
    return np.abs(a - b).max(axis=2) > TOLERANCE


def near_edge(picture):
    padded = np.pad(picture, ((1, 1), (1, 1), (0, 0)), mode="edge")
    h, w, _ = picture.shape
    neighbours = np.stack([padded[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)])
    return (neighbours.max(axis=0) - neighbours.min(axis=0)).max(axis=2) > EDGE


def kinds(name, shots, other, differing):
    score = np.zeros_like(differing)
    score[SCORE_BAND] = True
    outlines = np.zeros_like(differing)
    twin = name.removesuffix("_outlines")
    if twin != name:
        outlines = differs(shots[name], shots[twin]) | differs(other[name], other[twin])
    edges = near_edge(shots[name]) | near_edge(other[name])
    left = differing.copy()
    counts = {}
    for kind, mask in (("score", score), ("outlines", outlines), ("edges", edges)):
        counts[kind] = int((left & mask).sum())
        left &= ~mask
    counts["insides"] = int(left.sum())
    return counts


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    with tempfile.TemporaryDirectory() as work:
        headless_dir, raylib_dir = Path(work, "headless"), Path(work, "raylib")
        headless_dir.mkdir()
        raylib_dir.mkdir()
        headless = draw(sys.argv[1], headless_dir)
        raylib = draw(sys.argv[2], raylib_dir)
    if not headless or [line for _, line in headless.values()] != [line for _, line in raylib.values()]:
        sys.exit(f"the backends drew different states: {list(headless)} and {list(raylib)}")
    for _, line in headless.values():
        print(line)
    headless = {name: picture for name, (picture, _) in headless.items()}
    raylib = {name: picture for name, (picture, _) in raylib.items()}
    print(f"{'shot':<16} {'agree':>8} {'differ':>7} {'score':>6} {'outlines':>9} {'edges':>6} {'insides':>8}")
    failures = []
    for name in headless:
        differing = differs(headless[name], raylib[name])
        agreement = 1.0 - differing.mean()
        counts = kinds(name, headless, raylib, differing)
        print(f"{name:<16} {agreement:>8.3%} {int(differing.sum()):>7} {counts['score']:>6} "
              f"{counts['outlines']:>9} {counts['edges']:>6} {counts['insides']:>8}")
        if agreement < LEAST_AGREEMENT:
            failures.append(f"{name}: {agreement:.3%} of pixels within {TOLERANCE} levels")
    for failure in failures:
        print(f"FAIL: {failure} (at least {LEAST_AGREEMENT:.1%} wanted)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
