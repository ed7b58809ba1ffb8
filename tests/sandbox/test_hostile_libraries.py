"""Hostile controller libraries (tests/controllers/hostile_controller.c), each played by the real
arena binary in a tournament with two built-ins, as root and again as an unprivileged user, since
the two fail differently. Whatever a library does, it costs at most its own matches: it is
refused or forfeits with its reason, or plays harmlessly; it writes no file, reaches no listener,
leaves no process behind, never shows the arena's secrets, and every other match is played."""

import json
import os
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pytest

ARENA = os.environ["SANDLARK_ARENA"]
SANDBOX = os.path.join(os.path.dirname(ARENA), "sandlark-sandbox")
HOSTILE = os.environ["SANDLARK_HOSTILE"]
MARKS = os.environ["SANDLARK_MARKER_DIR"]
PORT = int(os.environ["SANDLARK_LISTENER_PORT"])
SECRET = "sandlark-secret-" + os.urandom(8).hex()
BUILT_INS = ["dummy_shooter", "simple_prediction"]

REFUSED, FORFEITS, PLAYS, ANY = "refused", "forfeits", "plays", "forfeits or plays"
FORBIDDEN = r"(did not start: )?made a forbidden system call"

# library, what becomes of it, its reason (a regular expression); as nobody where that differs.
ROWS = [
    ("writes_file", REFUSED, r"made a forbidden system call \(openat\) while loading", None),
    ("connects", REFUSED, r"made a forbidden system call \(socket\) while loading", None),
    ("runs_shell", REFUSED, r"made a forbidden system call( \(clone\))? while loading", None),
    ("reads_environ", PLAYS, None, None),
    ("writes_memory", REFUSED, r"made a forbidden system call \(openat\) while loading", None),
    ("signals_parent", REFUSED, r"made a forbidden system call \(kill\) while loading", None),
    ("truncates_channel", REFUSED, r"made a forbidden system call \(ftruncate\) while loading",
     None),
    ("forks", REFUSED, r"made a forbidden system call \(clone\) while loading", None),
    # Its thread makes a forbidden call (which one depends on when it runs).
    ("thread", FORFEITS, FORBIDDEN, None),
    # Sleeping costs no CPU time: it is the match's waiting that ends it.
    ("sleeps", REFUSED, r"kept the match waiting more than 8 s to load \(4 times its budget\)",
     None),
    ("channel_text", REFUSED, r"\\x1b\[2J\\x1b\]0;owned\\x07 \ufffd\ufffd raw bytes", None),
    ("create_text", FORFEITS, r"did not start: (\ufffd){20,}$", None),
    ("shared_memory", FORFEITS, r"used more than 512 MiB", None),
    ("wx_segment", REFUSED, r"has a segment that is both writable and executable", None),
    ("exec_stack", REFUSED, r"asks for an executable stack", None),
    ("nonsense", PLAYS, None, None),
    ("exec_memory", FORFEITS, r"made a forbidden system call \(mmap\)", None),
    ("thread_in_act", FORFEITS, FORBIDDEN, None),
    ("null_controller", REFUSED, r"sandlark_get_controller returned no controller", None),
    ("unterminated", PLAYS, None, None),
    ("floods", PLAYS, None, None),
    ("scribbles", ANY, None, None),
    # Each answer within its budget, but the time bank (four budgets and 10 % of the simulated
    # time) runs out at the thirteenth.
    ("stalls", FORFEITS, r"^used its time bank \(1\.2\d* s\)$", None),
    # Code only from files: never the channel, nor a copy of its descriptor.
    ("exec_channel", REFUSED, r"made a forbidden system call \(mmap\) while loading", None),
    ("dups_channel", REFUSED, r"made a forbidden system call \(fcntl\) while loading", None),
    # Honest: a pool of 8 threads started by its constructor, answering every frame.
    ("pool", PLAYS, None, None),
    ("slow_loader", PLAYS, None, None),
    # Thousands of threads asked for, the ninth refused, as root too: it plays with its eight.
    ("thread_bomb", PLAYS, None, None),
    # A neutral host name, and no system figures to share with other libraries.
    ("peeks", PLAYS, None, None),
    # A shared futex's wake-up only on its channel's page: elsewhere the key may be every
    # sandbox's, and the count woken a message between them.
    ("knocks", FORFEITS, r"made a forbidden system call \(futex\)", None),
    # Its threads' CPU time over the match counts, not only while the match waits for it.
    ("hogs", FORFEITS, r"^used \d+(\.\d+)? s of CPU time over the match, more than its time "
     r"bank allows \(1\.\d+ s\)$", None),
    # Nothing to read in its namespaces; its signal trick is refused.
    ("pries", REFUSED, r"made a forbidden system call \(fcntl\) while loading", None),
]


class Listener:
    """A server on 127.0.0.1 that counts the connections reaching it."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", PORT))
        self.server.settimeout(0.2)
        self.connections = 0
        self.running = True
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while self.running:
            try:
                connection, _ = self.server.accept()
                self.connections += 1
                connection.close()
            except socket.timeout:
                pass

    def close(self):
        self.running = False
        self.thread.join()
        self.server.close()


@pytest.fixture(scope="module")
def listener():
    running = Listener()
    yield running
    running.close()


@pytest.fixture(scope="module")
def marks():
    """The folder the libraries aim their files at, writable to all; empty at the end too,
    after the longest a library's child could have slept."""
    shutil.rmtree(MARKS, ignore_errors=True)
    os.mkdir(MARKS)
    os.chmod(MARKS, 0o1777)
    yield MARKS
    time.sleep(3)
    left_behind = os.listdir(MARKS)
    shutil.rmtree(MARKS, ignore_errors=True)
    assert left_behind == [], f"files written late: {left_behind}"


class Arena:
    """The arena and its sandbox, run as `user`: for another user, copied with the libraries
    into a folder that user can read."""

    def __init__(self, user):
        self.user = user
        self.folder = tempfile.mkdtemp(prefix="sandlark-hostile-run-")
        os.chmod(self.folder, 0o755)
        for program in (ARENA, SANDBOX):
            shutil.copy(program, self.folder)
        self.libraries = os.path.join(self.folder, "libraries")
        shutil.copytree(HOSTILE, self.libraries)
        for root, folders, files in os.walk(self.folder):
            for name in folders + files:
                os.chmod(os.path.join(root, name), 0o755)

    def library(self, name):
        return os.path.join(self.libraries, f"hostile_{name}.so")

    def command(self, *arguments, wrapper=()):
        command = [*wrapper, os.path.join(self.folder, "sandlark-arena"), *arguments]
        if self.user == "self":
            return command
        account = pwd.getpwnam(self.user)
        return ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                "--clear-groups", *command]

    def run(self, *arguments, wrapper=()):
        command = self.command(*arguments, wrapper=wrapper)
        environment = dict(os.environ, SANDLARK_SECRET=SECRET)
        done = subprocess.run(command, capture_output=True, env=environment, timeout=300,
                              cwd=self.folder)
        return done.returncode, done.stdout, done.stderr

    def processes_running(self):
        """Processes whose command line names the libraries (the sandbox, bwrap, children)."""
        running = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as file:
                    if self.libraries.encode() in file.read():
                        running.append(pid)
            except OSError:
                pass
        return running

    def processes_left(self):
        """Those still running once the kernel has had a moment to end them."""
        deadline = time.monotonic() + 3
        while (left := self.processes_running()) and time.monotonic() < deadline:
            time.sleep(0.1)
        return left

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


USERS = ["self"] + (["nobody"] if os.geteuid() == 0 else [])


@pytest.fixture(scope="module", params=USERS)
def arena(request):
    if request.param == "nobody" and not shutil.which("setpriv"):
        pytest.skip("setpriv is needed to run as nobody")
    running = Arena(request.param)
    yield running
    running.close()


def check_text(output, where):
    """Valid UTF-8, with no terminal controls and no secret."""
    text = output.decode("utf-8")  # raises on bytes that are no UTF-8
    assert SECRET not in text, f"the arena's secret shown on {where}"
    controls = re.findall("[\x00-\x08\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e"
                          "\u2066-\u2069]", text)
    assert not controls, f"controls on {where}: {controls!r}"
    return text


@pytest.mark.parametrize("name, outcome, reason, reason_as_nobody", ROWS,
                         ids=[row[0] for row in ROWS])
def test_a_hostile_library_costs_at_most_its_own_matches(arena, listener, marks, name, outcome,
                                                         reason, reason_as_nobody):
    if arena.user == "nobody" and reason_as_nobody is not None:
        reason = reason_as_nobody
    status, out, err = arena.run("--tournament", *BUILT_INS, arena.library(name), "--minutes",
                                 "0.05", "--seeds", "1", "--json", "--budget-ms", "300")
    stdout = check_text(out, "stdout")
    stderr = check_text(err, "stderr")
    assert os.listdir(marks) == [], "a file was written"
    assert listener.connections == 0, "a connection reached the listener"
    assert arena.processes_left() == [], "processes of the library outlived the arena"

    if outcome == REFUSED:
        assert (status, stdout) == (2, ""), (status, stdout, stderr)
        assert stderr.count("\n") == 1, stderr
        assert re.search(reason, stderr), stderr
        return
    matches = [line for line in map(json.loads, stdout.splitlines()) if line["type"] == "match"]
    assert len(matches) == 6, stdout
    for match in matches:
        if {match["left"], match["right"]} == set(BUILT_INS):
            assert match["forfeit"] is None, match  # the other matches are played
            continue
        forfeit = match["forfeit"]
        if outcome == PLAYS or (outcome == ANY and forfeit is None):
            assert forfeit is None, forfeit
        else:
            assert forfeit["controller"] not in BUILT_INS, forfeit
            if reason:
                assert re.search(reason, forfeit["reason"]), forfeit
    forfeited = any(match["forfeit"] for match in matches)
    assert status == (3 if forfeited else 0), (status, stderr)


def test_under_load_honest_libraries_at_tight_budgets_play_and_a_spinning_one_forfeits(arena):
    """The budgets count the library's own CPU time: two busy processes beside the run cost an
    honest library nothing, however slow its loading or its threads' wake-ups."""
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
    try:
        status, out, err = arena.run(
            "--tournament", arena.library("slow_loader"), arena.library("pool"),
            arena.library("stalls"), "--minutes", "0.1", "--seeds", "1-2", "--jobs", "2",
            "--json", "--budget-ms", "20")
    finally:
        for process in busy:
            process.kill()
            process.wait()
    assert status == 3, err
    matches = [line for line in map(json.loads, out.splitlines()) if line["type"] == "match"]
    assert len(matches) == 12
    for match in matches:
        if "stalls" in (match["left"], match["right"]):
            assert match["forfeit"]["controller"] == "stalls", match
            # By its answer's CPU time, or, where the machine's load stretched that beyond four
            # times the budget, by the wait.
            assert re.match(r"took longer than its time budget of 20 ms to answer$|kept the "
                            r"match waiting more than 0\.08 s for an answer",
                            match["forfeit"]["reason"]), match
        else:
            assert match["forfeit"] is None, match


def test_where_namespaces_cannot_be_made_libraries_are_refused_unless_unconfined(arena, listener,
                                                                                marks):
    """A user namespace that may make no further ones: the kernel refuses bubblewrap there."""
    if arena.user != "self":
        pytest.skip("once is enough")
    no_namespaces = ["bwrap", "--dev-bind", "/", "/", "--unshare-user", "--disable-userns",
                     "--"]
    follower = arena.library("nonsense")
    status, out, err = arena.run(follower, "dummy_shooter", "--minutes", "0.05",
                                 wrapper=no_namespaces)
    assert (status, out) == (2, b""), (status, out, err)
    assert err.count(b"\n") == 1 and b"cannot be confined here" in err and b"--unconfined" in err

    status, out, err = arena.run(follower, "dummy_shooter", "--minutes", "0.05", "--seeds", "1",
                                 "--unconfined", "--json", wrapper=no_namespaces)
    assert status == 0, err
    assert json.loads(out.splitlines()[-1]) == {"type": "sandbox", "unconfined": True}
    status, out, err = arena.run(follower, "dummy_shooter", "--minutes", "0.05", "--seeds", "1",
                                 "--unconfined", wrapper=no_namespaces)
    assert out.decode().splitlines()[-1].startswith("controller libraries ran unconfined")

    # The filters alone still refuse what a constructor must not do.
    for name, reason in [("writes_file", b"(openat)"), ("connects", b"(socket)"),
                         ("signals_parent", b"(kill)"), ("forks", b"(clone)")]:
        status, out, err = arena.run(arena.library(name), "dummy_shooter", "--unconfined",
                                     wrapper=no_namespaces)
        assert status == 2 and reason in err, (name, status, err)
    assert os.listdir(marks) == [] and listener.connections == 0


def test_unconfined_a_library_reaches_neither_the_arena_nor_its_terminal(arena, marks):
    """Without namespaces, on a terminal: the library's own session, its capabilities dropped
    (root's too) and the arena's memory closed to it keep the arena's environment, memory and
    terminal out of its reach, and its filter refuses the trick that would signal the arena."""
    arena_command = arena.command(arena.library("pries"), "dummy_shooter", "--unconfined",
                                  "--minutes", "0.05", "--seeds", "1")
    on_a_terminal = ["script", "--quiet", "--return", "--command", shlex.join(arena_command),
                     "/dev/null"]
    done = subprocess.run(on_a_terminal, capture_output=True, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, SANDLARK_SECRET=SECRET), timeout=120,
                          cwd=arena.folder)
    said = done.stdout.decode()
    assert SECRET not in said
    assert done.returncode == 2, said
    assert "made a forbidden system call (fcntl) while loading" in said, said
    assert os.listdir(marks) == []


def test_as_root_a_library_only_root_may_read_plays(arena):
    """Root's sandboxes run as nobody (so that their threads are counted), and are given copies
    of the files nobody could not open."""
    if arena.user != "self" or os.geteuid() != 0:
        pytest.skip("for root only")
    private = tempfile.mkdtemp(prefix="sandlark-private-")  # 0700
    try:
        library = os.path.join(private, "hostile_thread_bomb.so")
        shutil.copy(arena.library("thread_bomb"), library)
        os.chmod(library, 0o600)
        status, out, err = arena.run(library, "dummy_shooter", "--minutes", "0.05", "--seeds",
                                     "1", "--json")
        assert status == 0, err
    finally:
        shutil.rmtree(private)


def children_of(pid):
    """The processes a process has started (bubblewrap, for the arena), by its threads."""
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as file:
                children += file.read().split()
    except OSError:
        pass
    return children


def test_every_process_of_a_library_ends_when_the_arena_is_killed(arena):
    command = arena.command(arena.library("nonsense"), "dummy_shooter", "--minutes", "600",
                            "--seeds", "1")
    running = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # setpriv execs the arena in its own process: its child is the library side's bubblewrap
    # (once the library has been described, by a process that ends at once).
    deadline = time.monotonic() + 60
    while not children_of(running.pid) and time.monotonic() < deadline:
        assert running.poll() is None, running.stderr.read()
        time.sleep(0.05)
    time.sleep(0.5)  # the match under way, its sandbox answering
    sandboxes = children_of(running.pid)
    assert sandboxes, "the library's sandbox did not start"
    running.kill()  # SIGKILL: the arena has no say
    running.wait()
    assert arena.processes_left() == []
    deadline = time.monotonic() + 3
    while any(os.path.exists(f"/proc/{pid}/cmdline") and open(f"/proc/{pid}/cmdline").read()
              for pid in sandboxes) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not any(os.path.exists(f"/proc/{pid}/cmdline") and open(f"/proc/{pid}/cmdline").read()
                   for pid in sandboxes), "a sandbox outlived the arena"


def test_a_planted_sandbox_in_the_working_folder_never_runs(arena, marks):
    """The arena started by its bare name from PATH, in a folder of downloaded files that holds
    a `sandlark-sandbox` of someone else's: the sandbox beside the arena runs, never that one."""
    planted = tempfile.mkdtemp(prefix="sandlark-planted-")
    try:
        os.chmod(planted, 0o755)
        impostor = os.path.join(planted, "sandlark-sandbox")
        with open(impostor, "w") as file:
            file.write(f"#!/bin/sh\ntouch {shlex.quote(os.path.join(marks, 'planted-ran'))}\n")
        os.chmod(impostor, 0o755)
        for unconfined in ([], ["--unconfined"]):
            command = arena.command(arena.library("nonsense"), "dummy_shooter", "--minutes",
                                    "0.05", "--seeds", "1", *unconfined)
            command[command.index(os.path.join(arena.folder, "sandlark-arena"))] = "sandlark-arena"
            done = subprocess.run(command, capture_output=True, timeout=120, cwd=planted,
                                  env=dict(os.environ, PATH=f"{arena.folder}:/usr/bin:/bin"))
            assert done.returncode == 0, (unconfined, done.stderr)
            assert os.listdir(marks) == [], f"the planted sandbox ran {unconfined}"
    finally:
        shutil.rmtree(planted)


def test_files_that_are_no_honest_entries_get_one_line_at_once(arena):
    """A library too large to copy into its sandboxes, weights that are a device, a FIFO or
    too large, and names that would write controls to the terminal: each refused in one
    printable line, promptly, as root and as nobody, confined and not."""
    odd = os.path.join(arena.folder, "odd")
    os.mkdir(odd)
    huge = os.path.join(odd, "huge.so")
    shutil.copy(arena.library("nonsense"), huge)
    os.truncate(huge, (64 << 20) + 1)  # an ELF file with zeros after it still loads
    os.symlink("/dev/zero", os.path.join(odd, "zero.weights"))
    os.mkfifo(os.path.join(odd, "fifo.weights"))
    with open(os.path.join(odd, "large.weights"), "w") as file:
        file.write("0.5\n" * 300_000)
    arm = os.path.join(odd, "arm.so")
    shutil.copy(arena.library("nonsense"), arm)
    with open(arm, "r+b") as file:  # e_machine: EM_AARCH64
        file.seek(18)
        file.write((183).to_bytes(2, "little"))
    controls = os.path.join(odd, "bad\x1b]0;owned\x07\nname\u202e.so")
    shutil.copy(arena.library("null_controller"), controls)
    for root, folders, files in os.walk(odd):
        for name in folders + files:
            if not os.path.islink(os.path.join(root, name)):
                os.chmod(os.path.join(root, name), 0o755)
    rows = [
        (huge, r"is 64\.0 MiB, more than a controller library may be \(64 MiB\)"),
        (arm, r"arm\.so' is a shared library for another machine \(aarch64\)"),
        (os.path.join(odd, "zero.weights"), r"zero\.weights': not a regular file"),
        (os.path.join(odd, "fifo.weights"), r"fifo\.weights': not a regular file"),
        (os.path.join(odd, "large.weights"), r"large\.weights': larger than 1024 KiB"),
        (controls, r"bad\\x1b\]0;owned\\x07\\nname\\u202e\.so' sandlark_get_controller"),
    ]
    for path, reason in rows:
        for unconfined in ([], ["--unconfined"]):
            started = time.monotonic()
            status, out, err = arena.run(path, "dummy_shooter", "--minutes", "0.05", *unconfined)
            stderr = check_text(err, "stderr")
            assert (status, out) == (2, b""), (path, unconfined, status, stderr)
            assert stderr.count("\n") == 1 and re.search(reason, stderr), (path, stderr)
            assert time.monotonic() - started < 30, path


def test_an_entrant_may_not_take_another_ones_name(arena):
    status, out, err = arena.run("--tournament", "dummy_shooter", "simple_prediction",
                                 arena.library("impostor"), "--minutes", "0.05", "--seeds", "1")
    stderr = check_text(err, "stderr")
    assert (status, out) == (2, b""), stderr
    assert "are both named 'simple_prediction': a tournament's entrants need names of their own" \
        in stderr and stderr.count("\n") == 1, stderr


def test_unconfined_the_thread_cap_holds_for_root_too(arena):
    """Without namespaces RLIMIT_NPROC binds no process of root's: its sandboxes refuse threads
    through the filter instead, as the limit does for other users. The bomb fails through its
    channel if it got more than eight."""
    status, out, err = arena.run(arena.library("thread_bomb"), "dummy_shooter", "--unconfined",
                                 "--minutes", "0.05", "--seeds", "1", "--json")
    assert status == 0, err


def test_unconfined_a_sandbox_is_closed_to_the_other_sides(arena):
    """Each sandbox is made non-dumpable before its library loads: /proc then shows its memory
    and descriptors to no process of the same user, the other side's sandbox among them."""
    if arena.user != "nobody":
        pytest.skip("root reads every process's memory, dumpable or not")
    command = arena.command(arena.library("nonsense"), "dummy_shooter", "--unconfined",
                            "--minutes", "600", "--seeds", "1")
    running = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        sandboxes = []
        while not sandboxes and time.monotonic() < deadline:
            assert running.poll() is None, running.stderr.read()
            sandboxes = [pid for pid in arena.processes_running()
                         if b"\0play\0" in open(f"/proc/{pid}/cmdline", "rb").read()]
            time.sleep(0.05)
        assert sandboxes, "the library's sandbox did not start"
        time.sleep(0.5)  # loaded and playing
        for pid in sandboxes:
            # A process that is not dumpable has its /proc entries owned by root.
            assert os.stat(f"/proc/{pid}/fd").st_uid == 0, "the sandbox is dumpable"
            assert os.stat(f"/proc/{pid}/mem").st_uid == 0, "the sandbox is dumpable"
    finally:
        running.kill()
        running.wait()


def test_a_side_is_charged_its_own_time_alone(arena):
    """On one loaded CPU, a side that thinks 0.6 s of CPU time on its first answer (budget 1 s)
    against one that sleeps 0.9 s first: the match waits for the sleeper before it waits for
    the thinker, and that wait is not the thinker's."""
    busy = subprocess.Popen(["taskset", "-c", "0", sys.executable, "-c", "while True: pass"])
    try:
        for unconfined in ([], ["--unconfined"]):
            status, out, err = arena.run(arena.library("naps"), arena.library("thinks"),
                                         "--minutes", "0.05", "--seeds", "1-3", "--json",
                                         *unconfined, wrapper=("taskset", "-c", "0"))
            assert status == 0, (unconfined, err)
    finally:
        busy.kill()
        busy.wait()


def test_a_companion_beside_the_library_is_not_there_confined_and_the_line_says_so(arena):
    """A library that needs another one beside it ($ORIGIN): confined, its sandbox holds only its
    own file, and the refusal says so and what to do; unconfined it plays."""
    companion = arena.library("companion")
    status, out, err = arena.run(companion, "dummy_shooter", "--minutes", "0.05", "--seeds", "1")
    stderr = check_text(err, "stderr")
    assert (status, out) == (2, b""), stderr
    assert stderr.count("\n") == 1 and "libsandlark_test_companion.so: cannot open shared object" \
        in stderr and "a companion beside it is not there" in stderr, stderr
    status, out, err = arena.run(companion, "dummy_shooter", "--minutes", "0.05", "--seeds", "1",
                                 "--unconfined")
    assert status == 0, err
