"""sandlark.Match from Python: controllers of every kind, observations, events, rendering, and
bad arguments refused with the match left as it was."""

import math
import pathlib

import numpy as np
import pytest

import sandlark


def follow(observation):
    player_x, player_y, ball_x, ball_y, _, _ = observation
    return math.hypot(ball_x - player_x, ball_y - player_y) < 2.0, float(ball_x) + 0.3


def test_native_python_and_caller_driven_sides_play_the_same_match():
    # A Python callable, a library and the caller's own actions give the same answers the same
    # effect: three matches that should be one.
    by_callable = sandlark.Match(seed=4, left="dummy_shooter", right=follow)
    by_caller = sandlark.Match(seed=4, left="dummy_shooter", right=None)
    for _ in range(1200):
        by_callable.step()
        by_caller.step(right=follow(by_caller.observation("right")))
    assert by_callable.score == by_caller.score
    assert np.array_equal(by_callable.observation("right"), by_caller.observation("right"))
    assert by_callable.stats == by_caller.stats


def test_library_controller_and_step_many_match_step_by_step(library):
    fast = sandlark.Match(seed=2, left=pathlib.Path(library("follower")), right="simple_prediction")
    slow = sandlark.Match(seed=2, left=library("follower"), right="simple_prediction")
    fast.step_many(3000)
    for _ in range(3000):
        slow.step()
    assert fast.frame == slow.frame == 3000
    assert fast.score == slow.score
    assert np.array_equal(fast.observation("left"), slow.observation("left"))


def test_observations_are_mirrored_float32_arrays():
    match = sandlark.Match(seed=1)
    left, right = match.observation("left"), match.observation("right")
    assert left.dtype == np.float32 and left.shape == (6,)
    assert left[0] == pytest.approx(8.0) and right[0] == pytest.approx(8.0)  # both at x = 8
    assert left[2] == pytest.approx(-right[2])  # the ball, mirrored
    assert left[4] == pytest.approx(-right[4])


def test_events_report_touches_landings_and_points():
    match = sandlark.Match(seed=1)
    kinds, points_by = set(), set()
    for _ in range(10 * 60 * 60):
        left, right = match.score
        match.step()
        for event in match.events:
            kinds.add(event["kind"])
            if event["kind"] == "point":
                points_by.add(event["by"])
                won = (left + 1, right) if event["side"] == "left" else (left, right + 1)
                assert match.score == won
        if kinds == {"touch", "landing", "point"} and points_by == {"landing", "fourth_touch"}:
            break
    assert kinds == {"touch", "landing", "point"}
    assert points_by == {"landing", "fourth_touch"}


def test_render_returns_the_frame_as_drawn():
    match = sandlark.Match(seed=3, render=True)
    match.step()
    frame = match.render()
    assert frame.shape == (720, 1280, 3) and frame.dtype == np.uint8
    sky, sand = frame[300, 30].astype(int), frame[705, 640].astype(int)
    assert sky[2] > sky[0] + 40  # blue beyond the left tower
    assert sand[0] > sand[2] + 40  # sand at the bottom
    with pytest.raises(ValueError, match="render=True"):
        sandlark.Match().render()


def raises(observation):
    raise RuntimeError("the controller's own error")


BAD_CALLS = [
    # (how the match is made, the step's arguments, the exception, its message)
    (dict(left="no_such_controller"), None, ValueError, "unknown controller"),
    (dict(left="/no/such/library.so"), None, ValueError, "no such file"),
    (dict(left=42), None, TypeError, "a controller is"),
    (dict(), dict(left=(True, 3.0)), ValueError, "played by its controller"),
    (dict(left=None), dict(), ValueError, "give its action"),
    (dict(left=None), dict(left=(True,)), TypeError, "not 1 items"),
    (dict(left=None), dict(left="ab"), TypeError, "pair"),
    (dict(left=None), dict(left=(True, "far")), TypeError, "must be a number"),
    (dict(left=None), dict(left=(True, float("nan"))), ValueError, "finite"),
    (dict(left=None), dict(left=(True, float("inf"))), ValueError, "finite"),
    (dict(left=None), dict(left=np.zeros((2, 2))), TypeError, "must be a number"),
    (dict(right=raises), dict(), RuntimeError, "the controller's own error"),
    (dict(right=lambda o: None), dict(), TypeError, "pair"),
    (dict(right=lambda o: (1, 2, 3)), dict(), TypeError, "not 3 items"),
    (dict(right=lambda o: (0, float("nan"))), dict(), ValueError, "finite"),
    (dict(), "step_many", ValueError, r"step_many: n: a whole number from 0 to 1000000000000, "
     r"not -1$"),
    (dict(seed=-5), None, ValueError, r"^seed: a whole number from 0 to 4294967295, not -5$"),
    (dict(seed=2**40), None, ValueError, r"^seed: a whole number from 0 to 4294967295"),
    (dict(seed=1.5), None, ValueError, r"^seed: a whole number from 0 to 4294967295, not 1.5$"),
]


@pytest.mark.parametrize("made, call, error, message", BAD_CALLS)
def test_bad_arguments_raise_and_leave_the_match_as_it_was(made, call, error, message):
    if call is None:
        with pytest.raises(error, match=message):
            sandlark.Match(**made)
        return
    match = sandlark.Match(seed=5, **made)
    match_before = match.observation("left"), match.frame, match.score
    with pytest.raises(error, match=message):
        if call == "step_many":
            match.step_many(-1)
        else:
            match.step(**call)
    assert np.array_equal(match.observation("left"), match_before[0])
    assert (match.frame, match.score) == match_before[1:]


def test_step_many_needs_every_side_played():
    match = sandlark.Match(left=None)
    with pytest.raises(ValueError, match="left side has no controller"):
        match.step_many(10)
    assert match.frame == 0


@pytest.mark.parametrize("name, reason", [
    ("crash", "crashed (SIGSEGV)"),
    ("file_write", "made a forbidden system call (openat)"),
    ("endless_loop", "took longer than its time budget"),
])
def test_a_failing_library_raises_and_leaves_the_interpreter_whole(library, name, reason):
    match = sandlark.Match(seed=1, left=library(name), right="simple_prediction")
    with pytest.raises(sandlark.ControllerForfeit, match=r"the left side's controller forfeited: "
                       + reason.replace("(", r"\(").replace(")", r"\)") + ".* at frame 59"):
        match.step_many(600)
    assert match.frame == 59  # the frame it failed in was not played
    with pytest.raises(sandlark.ControllerForfeit):
        match.step()
    assert isinstance(sandlark.ControllerForfeit("x"), RuntimeError)


@pytest.mark.parametrize("name, error, reason", [
    ("writes_file", ValueError, r"made a forbidden system call \(openat\) while loading"),
    ("channel_text", ValueError, r"\\x1b\[2J\\x1b\]0;owned\\x07 \ufffd\ufffd raw bytes"),
    ("shared_memory", sandlark.ControllerForfeit, r"used more than 512 MiB at frame 31"),
])
def test_a_hostile_library_is_confined_as_in_the_arena(hostile, name, error, reason):
    with pytest.raises(error, match=reason) as raised:
        sandlark.Match(seed=1, left=hostile(name), right="simple_prediction").step_many(600)
    assert "\x1b" not in str(raised.value)


@pytest.mark.parametrize("name, reason, frame", [
    ("crashes_at_start", "did not start: crashed (SIGSEGV) while loading", 0),
    ("crash", "crashed (SIGSEGV)", 59),
])
def test_a_failing_library_forfeits_alike_in_every_form(library, name, reason, frame):
    """The arena's headless match, a Match, a single environment and the vector batch all play
    on one headless match: the same library fails the same way in each."""
    path = library(name)
    played = sandlark.play_match(path, "dummy_shooter", 1, 0.5)
    assert played["forfeit"] == {"side": "left", "controller": name, "reason": reason,
                                 "frame": frame}
    expected = f"the left side's controller forfeited: {reason} at frame {frame}"

    def raises_the_forfeit(play):
        with pytest.raises(sandlark.ControllerForfeit) as raised:
            play()
        assert str(raised.value) == expected

    def steps(env, action):
        env.reset(seed=1)
        for _ in range(600):
            env.step(action)

    raises_the_forfeit(lambda: sandlark.Match(seed=1, left=path, right="dummy_shooter")
                       .step_many(600))
    raises_the_forfeit(lambda: steps(sandlark.SandlarkEnv(opponent=path), (0.0, 8.0)))
    expected = f"environment 1: {expected}"  # the batch names the environment
    raises_the_forfeit(lambda: steps(sandlark.SandlarkVectorEnv(3, opponent=["dummy_shooter",
                                                                            path, path]),
                                     np.tile([0.0, 8.0], (3, 1))))


def test_one_match_is_stepped_by_one_thread_at_a_time():
    """step_many lets go of the GIL: other threads calling into the same match are told so at
    once, instead of stepping its world together (which would abort the interpreter)."""
    import threading

    match = sandlark.Match(seed=3, left="dummy_shooter", right="simple_prediction")
    outcomes = []

    def step():
        try:
            match.step_many(20_000)
            outcomes.append("stepped")
        except RuntimeError as error:
            assert "one thread at a time" in str(error)
            outcomes.append("refused")

    threads = [threading.Thread(target=step) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(outcomes) == 4 and "stepped" in outcomes
    assert match.frame == 20_000 * outcomes.count("stepped")
    match.step_many(1)  # usable afterwards
