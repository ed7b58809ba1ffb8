"""Shared by the Python tests: the module as built, and the test controller libraries."""

import os

import pytest

CONTROLLERS = os.environ.get("SANDLARK_TEST_CONTROLLERS", "")


@pytest.fixture
def library():
    """The path of one of the test controller libraries (tests/controllers)."""
    def path(name):
        full = os.path.join(CONTROLLERS, f"lib{name}.so")
        if not os.path.exists(full):
            pytest.skip(f"{full} is not built")
        return full
    return path
