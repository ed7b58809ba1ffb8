"""The Python examples of the README and the chapters, run as a reader would, each printing what
its page says; and the chapters' lists held to the code they describe."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import sandlark

EXAMPLES = pathlib.Path(os.environ.get("SANDLARK_DOC_EXAMPLES", "/nonexistent"))
DOCS = pathlib.Path(__file__).parents[2] / "docs"


@pytest.mark.parametrize("example", sorted(p.stem for p in EXAMPLES.glob("*.py")))
def test_example_prints_what_its_page_says(example, tmp_path):
    run = subprocess.run([sys.executable, str(EXAMPLES / f"{example}.py")], cwd=tmp_path,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    expected = EXAMPLES / f"{example}.expected"
    assert run.stdout == (expected.read_text() if expected.exists() else "")


def test_the_pages_have_python_examples():
    assert len(list(EXAMPLES.glob("*.py"))) >= 8


def names_in_table(page, heading):
    """Every `name` in the first column of the first table after a heading."""
    text = (DOCS / page).read_text()
    section = text[text.index(heading):]
    table = section[section.index("\n|"):].split("\n\n")[0]
    names = []
    for row in table.splitlines()[2:]:
        names += re.findall(r"`([a-z_]+)`", row.split("|")[1])
    return names


def test_the_chapter_lists_the_built_in_controllers_the_registry_has():
    assert tuple(names_in_table("controllers.md", "## The built-in controllers")) == \
        sandlark.BUILT_IN_CONTROLLERS


def test_the_chapter_lists_every_entry_of_the_whole_view_in_order():
    assert tuple(names_in_table("controllers.md", "What each kind of controller sees")) == \
        tuple(sandlark.observation_names)


@pytest.mark.parametrize("tool", ["sandlark.ppo", "sandlark.train", "sandlark.evaluate"])
def test_each_training_tool_answers_help_as_its_chapter_runs_it(tool):
    run = subprocess.run([sys.executable, "-m", tool, "--help"], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith(f"usage: python3 -m {tool}")
