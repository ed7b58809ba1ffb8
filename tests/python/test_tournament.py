"""Tournaments: locally and on a real Dask cluster (a scheduler and two worker processes on
this machine, loopback only) with the same results, also when a worker dies mid-tournament."""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import sandlark

distributed = pytest.importorskip("distributed")

# Debian's tornado and distributed disagree on an event-loop detail; harmless here.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

CONTROLLERS = ["dummy_shooter", "simple_prediction"]
SEEDS = [1, 2, 3]
MINUTES = 0.5


@pytest.fixture(scope="module")
def local_result():
    return sandlark.tournament(CONTROLLERS, SEEDS, MINUTES)


def test_a_local_tournament_ranks_every_pair_from_both_sides(local_result):
    assert len(local_result.matches) == 2 * len(SEEDS)
    pairs = {(m["left"], m["right"], m["seed"]) for m in local_result.matches}
    assert len(pairs) == 2 * len(SEEDS)
    points = sum(m["left_points"] + m["right_points"] for m in local_result.matches)
    assert sum(s["points_played"] for s in local_result.standings) == 2 * points
    best = local_result.standings[0]
    assert best["low"] <= best["share"] <= best["high"]
    assert "head to head" in local_result.table


def test_the_cluster_gives_the_same_results(cluster, local_result):
    remote = sandlark.tournament(CONTROLLERS, SEEDS, MINUTES, client=cluster.client)
    assert remote.matches == local_result.matches
    assert remote.standings == local_result.standings
    assert remote.table == local_result.table


def finished_tasks(dask_scheduler):
    return sum(task.state == "memory" for task in dask_scheduler.tasks.values())


def test_a_worker_lost_mid_tournament_loses_no_match_and_counts_none_twice(cluster):
    seeds = list(range(1, 9))  # 16 matches of 2 minutes: several on each worker
    expected = sandlark.tournament(CONTROLLERS, seeds, 2.0)

    def kill_a_busy_worker():
        # Once some matches have ended, end a worker in the middle of one.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            busy = [address for address, keys in cluster.client.processing().items() if keys]
            if cluster.client.run_on_scheduler(finished_tasks) >= 2 and busy:
                name = cluster.client.scheduler_info()["workers"][busy[0]]["name"]
                cluster.workers[int(str(name).rsplit("-", 1)[1])].send_signal(signal.SIGKILL)
                return True
            time.sleep(0.05)
        return False

    killed = []
    killer = threading.Thread(target=lambda: killed.append(kill_a_busy_worker()))
    killer.start()
    result = sandlark.tournament(CONTROLLERS, seeds, 2.0, client=cluster.client)
    killer.join()
    assert killed == [True], "no worker was busy to be ended"
    assert sum(worker.poll() is None for worker in cluster.workers) == 1
    assert len(cluster.client.scheduler_info()["workers"]) == 1
    assert result.matches == expected.matches
    assert result.standings == expected.standings


def test_bad_controllers_are_refused_before_any_match(cluster):
    with pytest.raises(ValueError, match="unknown controller"):
        sandlark.tournament(["dummy_shooter", "nobody"], SEEDS, MINUTES, client=cluster.client)
    with pytest.raises(ValueError, match="at least two"):
        sandlark.tournament(["dummy_shooter"], SEEDS, MINUTES)


def test_arguments_are_checked_as_the_arena_checks_them():
    cases = [
        (dict(minutes=1e9), "minutes: not a number of minutes above 0"),
        (dict(minutes=0), "minutes: not a number of minutes above 0"),
        (dict(minutes=1e-300), "minutes: not a number of minutes above 0"),  # not even a frame
        (dict(seeds=[1, 2, 1]), "seeds: seed 1 is listed twice"),
        (dict(seeds=[-3]), "seeds: not a whole number from 0 to 4294967295: '-3'"),
        (dict(seeds=[2**70]), "seeds: not a whole number from 0 to 4294967295"),
        (dict(seeds="1,,2"), "seeds: an empty item in '1,,2'"),
        (dict(controllers=["dummy_shooter", "dummy_shooter"]), "'dummy_shooter' is listed twice"),
        (dict(jobs=0), "jobs must be at least 1"),
        (dict(jobs=3000), "jobs must be at least 1 and at most 256"),
        (dict(time_bank=-1), "time_bank: not a percentage from 0 to 100: '-1'"),
    ]
    for change, message in cases:
        arguments = dict(controllers=CONTROLLERS, seeds=SEEDS, minutes=MINUTES)
        arguments.update(change)
        with pytest.raises(ValueError, match=message.replace("(", r"\(")):
            sandlark.tournament(**arguments)
    with pytest.raises(TypeError, match="seeds: whole numbers"):
        sandlark.tournament(CONTROLLERS, ["1"], MINUTES)
    assert len(sandlark.tournament(CONTROLLERS, "1-2", 0.1, jobs=2).matches) == 4


# Each library's reasons. The endless loop is ended by its answer's CPU time or, where the
# machine's load (the cluster's workers beside other tests) gives it less than a quarter of a
# core, by the match's wait, capped at four times the budget: either is its forfeit, at once.
MISBEHAVING = {"crash": {"crashed (SIGSEGV)"}, "exit": {"exited with status 3"},
               "endless_loop": {"took longer than its time budget of 300 ms to answer",
                                "kept the match waiting more than 1.2 s for an answer (4 times "
                                "its budget)"},
               "socket": {"made a forbidden system call (socket)"},
               "fork": {"made a forbidden system call (clone)"}}


def check_forfeits(result):
    by_pair = {(m["left_name"], m["right_name"], m["seed"]): m for m in result.matches}
    assert len(by_pair) == len(result.matches) == 7 * 6
    good = {"dummy_shooter", "follower"}
    for name, reasons in MISBEHAVING.items():
        for (left, right, _), match in by_pair.items():
            if {left, right} - good != {name}:
                continue
            forfeit = match["forfeit"]
            assert forfeit is not None, (left, right)
            assert forfeit["controller"] == name
            assert forfeit["side"] == ("left" if left == name else "right")
            assert forfeit["reason"] in reasons, forfeit
            assert forfeit["frame"] == 59
    for match in result.matches:
        if match["left_name"] in MISBEHAVING or match["right_name"] in MISBEHAVING:
            continue
        assert match["forfeit"] is None
        assert match["left_points"] + match["right_points"] >= 0
    # The libraries are named by their own names, and the good ones rank first.
    assert {s["controller"] for s in result.standings[:2]} == {"follower", "dummy_shooter"}
    assert "follower" in result.table and "lib" not in result.table


def misbehaving_tournament(library, **where):
    controllers = ["dummy_shooter", library("follower")] + [library(n) for n in MISBEHAVING]
    return sandlark.tournament(controllers, [1], 0.05, budget_ms=300, **where)


def test_misbehaving_libraries_forfeit_their_matches_here(library):
    check_forfeits(misbehaving_tournament(library))


def test_misbehaving_libraries_forfeit_their_matches_on_the_cluster_without_losing_it(
        cluster, library):
    workers_before = len(cluster.client.scheduler_info()["workers"])
    result = misbehaving_tournament(library, client=cluster.client)
    check_forfeits(result)
    assert len(cluster.client.scheduler_info()["workers"]) == workers_before


def test_a_library_that_stalls_uses_its_time_bank_in_every_form(hostile):
    """Each answer within its budget, but the match's clock runs out: a forfeit, at once."""
    played = sandlark.play_match(hostile("stalls"), "dummy_shooter", seed=1, minutes=0.05,
                                 budget_ms=300)
    assert played["forfeit"]["reason"].startswith("used its time bank (1.2"), played["forfeit"]
    result = sandlark.tournament(["dummy_shooter", hostile("stalls")], [1], 0.05, budget_ms=300,
                                 time_bank=5)
    assert len(result.forfeits) == 2
    assert all(m["forfeit"]["reason"].startswith("used its time bank (1.2")
               and m["forfeit"]["frame"] <= 12 for m in result.forfeits)


def test_a_hostile_library_forfeits_on_the_cluster_as_in_the_arena(cluster, hostile):
    result = sandlark.tournament(["dummy_shooter", hostile("create_text")], [1], 0.05,
                                 client=cluster.client)
    assert len(result.forfeits) == 2
    for forfeit in (match["forfeit"] for match in result.forfeits):
        assert forfeit["controller"] == "create_text" and forfeit["frame"] == 0
        assert forfeit["reason"].startswith("did not start: \ufffd\ufffd"), forfeit


def test_unconfined_a_library_reads_nothing_of_the_process_that_runs_it(hostile):
    """Without namespaces the filters and limits hold, and the library has no capabilities even
    under root: the environment of the process playing it (a secret in it) stays unread."""
    secret = "sandlark-secret-" + os.urandom(6).hex()
    script = ("import sys, sandlark; played = sandlark.play_match(sys.argv[1], 'dummy_shooter', "
              "seed=1, minutes=0.02, unconfined=True); "
              "print(played['forfeit'], sys.argv[2].encode() in played['left_output'])")
    run = subprocess.run([sys.executable, "-c", script, hostile("reads_environ"), secret],
                         env=dict(os.environ, SANDLARK_SECRET=secret), capture_output=True,
                         text=True, timeout=120)
    assert run.stdout == "None False\n", (run.stdout, run.stderr)
