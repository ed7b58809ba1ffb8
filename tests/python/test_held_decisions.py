"""scripts/held_decisions.py: the prediction's own play held for several frames, one row a
hold, each opponent's points counted."""

import pathlib
import subprocess
import sys

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "held_decisions.py"


def test_each_hold_gets_its_row_of_points_against_each_opponent():
    run = subprocess.run([sys.executable, str(SCRIPT), "--holds", "1,4", "--matches", "2",
                          "--minutes", "0.5", "--threads", "2"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    rows = run.stdout.splitlines()[2:]
    assert [row.split()[0] for row in rows] == ["1", "4"]
    for row in rows:
        counts = [cell for cell in row.split() if "-" in cell]
        assert len(counts) == 2 and sum(sum(map(int, c.split("-"))) for c in counts) > 0, row
