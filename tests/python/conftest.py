"""Shared by the Python tests: the module as built, the test controller libraries, and a real
Dask cluster."""

import os
import subprocess
import sys
import tempfile
import time

import pytest

CONTROLLERS = os.environ.get("SANDLARK_TEST_CONTROLLERS", "")
HOSTILE = os.environ.get("SANDLARK_HOSTILE", "")


def _built(folder, prefix):
    """The path of a library the tests' build made in `folder`, by name; a skip if it is not."""
    def path(name):
        full = os.path.join(folder, f"{prefix}{name}.so")
        if not os.path.exists(full):
            pytest.skip(f"{full} is not built")
        return full
    return path


@pytest.fixture
def library():
    """The path of one of the test controller libraries (tests/controllers)."""
    return _built(CONTROLLERS, "lib")


@pytest.fixture
def hostile():
    """The path of one of the hostile controller libraries (tests/controllers/hostile_controller.c)."""
    return _built(HOSTILE, "hostile_")


class Cluster:
    """A scheduler and worker processes started here, each a `dask` command of Debian's
    python3-distributed, run by the same Python as the tests and seeing the same module."""

    def __init__(self, workers):
        distributed = pytest.importorskip("distributed")
        self.folder = tempfile.TemporaryDirectory()
        self.scheduler_file = os.path.join(self.folder.name, "scheduler.json")
        self.environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        self.scheduler = self._start("distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                     "--port", "0", "--dashboard-address", ":0",
                                     "--scheduler-file", self.scheduler_file)
        # No nanny: each process started here is the worker itself, so killing it kills the
        # worker and not just a supervisor that would leave it running.
        self.workers = [self._start("distributed.cli.dask_worker", "--scheduler-file",
                                    self.scheduler_file, "--host", "127.0.0.1", "--nthreads",
                                    "1", "--no-nanny", "--no-dashboard", "--name", f"worker-{i}")
                        for i in range(workers)]
        self.client = distributed.Client(scheduler_file=self._wait_for_file(), timeout=60)
        self.client.wait_for_workers(workers, timeout=120)

    def _start(self, module, *arguments):
        return subprocess.Popen([sys.executable, "-m", module, *arguments],
                                env=self.environment, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def _wait_for_file(self):
        deadline = time.monotonic() + 120
        while not os.path.exists(self.scheduler_file):
            if time.monotonic() > deadline or self.scheduler.poll() is not None:
                raise RuntimeError("the Dask scheduler did not start")
            time.sleep(0.1)
        time.sleep(0.2)  # written in one go, but give it a moment to be complete
        return self.scheduler_file

    def close(self):
        self.client.close()
        for process in [*self.workers, self.scheduler]:
            if process.poll() is None:
                process.terminate()
        for process in [*self.workers, self.scheduler]:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
        self.folder.cleanup()


@pytest.fixture
def cluster():
    running = Cluster(workers=2)
    yield running
    running.close()
