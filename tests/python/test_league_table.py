"""scripts/league_table.py: the arena's tournament of every built-in and the controllers
named, printed as its ranking and drawn as a picture; a controller that cannot be played is
refused in one line, no picture left behind."""

import os
import pathlib
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "league_table.py"
ARENA = os.environ.get("SANDLARK_ARENA")

pytestmark = pytest.mark.skipif(not ARENA, reason="SANDLARK_ARENA names the arena")


def league_table(tmp_path, *controllers):
    picture = tmp_path / "table.png"
    run = subprocess.run([sys.executable, str(SCRIPT), "--arena", ARENA, "--seeds", "1",
                          "--minutes", "0.2", "--picture", str(picture), *controllers],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return run, picture


def test_every_built_in_and_a_weights_file_are_ranked_and_drawn(tmp_path):
    start = pathlib.Path(__file__).resolve().parents[2] / "data" / "apprentice-start.weights"
    run, picture = league_table(tmp_path, str(start))
    assert run.returncode == 0, run.stderr
    ranked = [line.split()[1] for line in run.stdout.splitlines()[3:]]
    assert sorted(ranked) == sorted(["dummy_shooter", "simple_prediction", "champion",
                                     "apprentice", "apprentice-start"])
    matplotlib_image = pytest.importorskip("matplotlib.image")
    height, width, _ = matplotlib_image.imread(picture).shape
    assert width > 2 * height


def test_a_controller_that_cannot_be_played_is_refused_in_one_line(tmp_path):
    run, picture = league_table(tmp_path, "nobody")
    assert run.returncode != 0
    assert "nobody" in run.stderr and run.stderr.strip().count("\n") == 0, run.stderr
    assert not picture.exists()
