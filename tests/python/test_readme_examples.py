"""The README's Python examples, run as a reader would: each must print what the README says."""

import os
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(os.environ.get("SANDLARK_README_EXAMPLES", "/nonexistent"))


@pytest.mark.parametrize("example", sorted(p.stem for p in EXAMPLES.glob("*.py")))
def test_example_prints_what_the_readme_says(example, tmp_path):
    run = subprocess.run([sys.executable, str(EXAMPLES / f"{example}.py")], cwd=tmp_path,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout == (EXAMPLES / f"{example}.expected").read_text()


def test_the_readme_has_python_examples():
    assert len(list(EXAMPLES.glob("*.py"))) >= 4


def test_the_readme_lists_the_built_in_controllers_the_registry_has():
    import re

    import sandlark
    readme = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
    sentence = readme[readme.index("controllers against each other without touching the game"):]
    sentence = sentence[:sentence.index("(policies trained here")]
    assert tuple(re.findall(r"`([a-z_]+)`", sentence)) == sandlark.BUILT_IN_CONTROLLERS
