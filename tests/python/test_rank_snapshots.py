"""scripts/rank_snapshots.py: a run's snapshots from the update asked and its chosen weights,
ranked by what they win; a folder without any is refused in one line."""

import pathlib
import shutil
import subprocess
import sys

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
SCRIPT = DATA.parent / "scripts" / "rank_snapshots.py"


def rank(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *arguments, "--seeds", "1-2",
                           "--minutes", "0.5", "--against", "dummy_shooter", "--threads", "2"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_every_few_snapshots_since_the_update_asked_are_ranked_by_their_share(tmp_path):
    league = tmp_path / "run" / "league"
    league.mkdir(parents=True)
    for update in (0, 10, 20):
        shutil.copy(DATA / "apprentice-start.weights", league / f"update-{update:06d}.weights")
    shutil.copy(DATA / "apprentice-plain.weights", league / "update-000030.weights")
    shutil.copy(DATA / "apprentice-start.weights", tmp_path / "run" / "best-validation.weights")
    ranked = rank(str(tmp_path / "run"), "--since", "10", "--every", "20")  # 10, 30, ...
    assert ranked.returncode == 0, ranked.stderr
    rows = [line.split() for line in ranked.stdout.splitlines()[2:]]
    named = [" ".join(row[1:-2]) for row in rows]  # each row: the run, the policy, two shares
    assert named[0] == "update 30" and sorted(named[1:]) == ["best-validation.weights", "update 10"]
    assert float(rows[0][-2]) > float(rows[1][-2]) == float(rows[2][-2])


def test_a_folder_without_policies_is_refused_in_one_line(tmp_path):
    refused = rank(str(tmp_path))
    assert refused.returncode == 2 and refused.stdout == ""
    assert str(tmp_path) in refused.stderr and refused.stderr.count("\n") == 1
