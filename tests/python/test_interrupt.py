"""Ctrl-C reaches every long native call: a SIGINT sent while the call is under way (never
before it: a thread of the child's waits until the call has started) raises KeyboardInterrupt
at the next frame, and the object stays usable. Each case runs in a child process, as a person
at a terminal would meet it."""

import subprocess
import sys
import textwrap

import pytest

# Each case: what is made, the long call, a probe that fails until the call is under way
# (raises, or returns False), and what must then hold.
CASES = {
    "step_many": (
        "match = sandlark.Match(seed=1)",
        "match.step_many(10**12)",
        # While step_many runs without the GIL, the match refuses other threads.
        "match.frame; return False",
        "assert 0 < match.frame < 10**12; before = match.frame\n"
        "match.step_many(10); assert match.frame == before + 10",
    ),
    "one step of a batch": (
        "envs = sandlark.SandlarkVectorEnv(64, frame_skip=36000, max_frames=0, max_points=0,\n"
        "                                  opponent='dummy_shooter', threads=2)\n"
        "envs.reset(seed=1); actions = np.zeros((64, 2), np.float32)",
        "envs.step(actions)",
        "return envs._batch.scores_and_frames()[1].max() > 0",
        "try:\n"
        "    envs.step(actions); raise AssertionError('stepped amid a step')\n"
        "except sandlark.ResetNeeded:\n"
        "    pass\n"
        "envs.reset(seed=2); envs.close()\n"
        "short = sandlark.SandlarkVectorEnv(2, frame_skip=4)\n"
        "short.reset(seed=1); short.step(np.zeros((2, 2), np.float32))",
    ),
}

CHILD = """
import os, signal, threading, time
import numpy as np
import sandlark

{made}

def under_way():
    try:
        {probe}
    except RuntimeError:
        return True

sent = []

def interrupt():
    while not under_way():
        time.sleep(0)  # lets the call go on
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt, daemon=True).start()
try:
    {call}
    raise AssertionError("the call ended by itself")
except KeyboardInterrupt:
    print(f"interrupted {{time.monotonic() - sent[0]:.3f}} s after Ctrl-C")
{after}
print("usable afterwards")
"""


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_ctrl_c_stops_a_long_call_and_leaves_it_usable(case):
    made, call, probe, after = CASES[case]
    child = CHILD.format(made=made, call=call, probe=probe, after=after)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(child)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "interrupted" in done.stdout and "usable afterwards" in done.stdout, done.stdout
    print(case, done.stdout.splitlines()[0])
