"""What the two training commands (sandlark.train, the evolution strategy, and sandlark.ppo)
share around their learning: their seeds, validation's figures, the progress bar, the run's
folder and files, the weights file, and one way to end however the run ends."""

import argparse
import contextlib
import os
import shutil
import sys
import time

import numpy as np

from . import _sandlark

# Serve seeds by their use. The README's tables are played on seeds below 10 000, never trained
# or chosen on; each command trains and validates on ranges of its own (kept as they were when
# the shipped weights were trained: their commands reproduce them).
SEEDS = {
    "sandlark.train": {"training": 1_000_000, "validation": 10_000},
    "sandlark.ppo": {"training": 2_000_000, "validation": 20_000},
}


def blas_on_one_thread():
    """A context in which NumPy's and PyTorch's BLAS (OpenBLAS, say) use one thread. A BLAS
    pool starts a thread for every core and keeps them spinning between the small products a
    training step makes; on 15 cores that halved PPO's frames a second, the spinning threads
    taking the cores the matches are played on. Without threadpoolctl, a no-op."""
    try:
        from threadpoolctl import threadpool_limits
    except ImportError:
        return contextlib.nullcontext()
    return threadpool_limits(limits=1, user_api="blas")


def validation_seeds(program, count):
    first = SEEDS[program]["validation"]
    return list(range(first, first + count))


def shares(points, opponents):
    """Each opponent's share of the points won: points is (opponents, seeds, 2) of won, lost."""
    won, lost = points[..., 0].sum(axis=1), points[..., 1].sum(axis=1)
    return {name: float(won[i] / max(1, won[i] + lost[i])) for i, name in enumerate(opponents)}


class HelpFormatter(argparse.ArgumentDefaultsHelpFormatter):
    """Each option's default said once: where its help says it already, or where it has none
    (a required option, a flag, an option whose absence means something, an empty list),
    nothing is added."""

    def _get_help_string(self, action):
        text = action.help or ""
        if ("default" in text or action.default is None or action.default is False
                or action.default == "" or action.default == argparse.SUPPRESS
                or action.required):
            return text
        return super()._get_help_string(action)


def validation_options(option, defaults, program, every_help):
    """The options every training command takes for its validation."""
    option("--validation-every", type=int, default=defaults.validation_every, help=every_help)
    option("--validation-seeds", type=int, default=defaults.validation_seeds,
           help=f"matches per opponent in a validation (seeds from "
                f"{SEEDS[program]['validation']})")
    option("--validation-minutes", type=float, default=defaults.validation_minutes,
           help="simulated minutes per validation match")


class ProgressBar:
    """One line, redrawn: frames (or, with unit="matches", matches) done of the run's, their
    rate, the time left and a word on how it goes, cut to the width of a terminal. Drawn at most
    ten times a second."""

    def __init__(self, total, stream, width=30, unit="frames"):
        self.total, self.stream, self.width, self.unit = total, stream, width, unit
        self.done = self.first = 0
        self.started = self.drawn = time.monotonic()
        self.text = ""

    def start(self, done):
        self.done = self.first = done
        self.started = time.monotonic()

    @property
    def frames_played(self):
        return self.done - self.first

    @property
    def seconds(self):
        return time.monotonic() - self.started

    def show(self, done, text=None, force=False):
        self.done = done
        self.text = self.text if text is None else text
        now = time.monotonic()
        if self.stream is None or (now - self.drawn < 0.1 and not force):
            return
        self.drawn = now
        rate = self.frames_played / max(self.seconds, 1e-9)
        left = max(0, self.total - done) / rate if rate > 0 else 0
        filled = round(self.width * min(1.0, done / max(self.total, 1)))
        amount = (f"{done / 1e6:,.1f}/{self.total / 1e6:,.1f} M frames  {rate:,.0f}/s"
                  if self.unit == "frames" else f"{done}/{self.total} {self.unit}")
        line = (f"[{'#' * filled}{'.' * (self.width - filled)}] {amount}  "
                f"{int(left) // 60}:{int(left) % 60:02d} left  {self.text}")
        # On a terminal, one row, never wrapped: a wrapped line would scroll at each redraw.
        if self.stream.isatty():
            line = line[:max(shutil.get_terminal_size((80, 24)).columns - 1, 1)]
        self.stream.write("\r" + line + "\x1b[K")
        self.stream.flush()

    def end(self):
        if self.stream is not None:
            self.stream.write("\n")
            self.stream.flush()


def write_weights(path, weights, command):
    """The weights as the C++ code includes them: numbers separated by commas, after comments
    naming the command that trained them and the view it saw."""
    numbers = ",\n".join(", ".join(f"{w:.9g}" for w in weights[i:i + 8])
                         for i in range(0, len(weights), 8))
    temporary = f"{path}.partial"
    with open(temporary, "w") as file:
        file.write(f"// {command}\n// view {_sandlark.view_version}\n{numbers}\n")
    os.replace(temporary, path)


def read_weights(path):
    with open(path) as file:
        text = " ".join(line for line in file if not line.lstrip().startswith("//"))
    return np.array([float(w) for w in text.replace(",", " ").split()], dtype=np.float32)


def run_files(parser, default_run, weights_name):
    """The options naming where a training writes: a folder of the run by default."""
    parser.add_argument("--run", default=None,
                        help=f"the run's folder, where the files below go unless named "
                             f"(default {default_run}: the same command finds its checkpoint)")
    parser.add_argument("--checkpoint", default=None,
                        help="the state after each step of training (default in RUN)")
    parser.add_argument("--weights", default=None,
                        help=f"where the trained weights go, a weights file (default "
                             f"RUN/{weights_name}); a tracked file only when named here")
    parser.add_argument("--curve", default=None,
                        help="the learning curve, a PNG (default RUN/learning-curve.png)")


def check_output_folders(arguments, program, run_name, checkpoint_name, weights_name):
    """Fills in the files of the run left unnamed (making the run's folder for them) and checks
    every file's folder exists. False, with one line said, when one does not."""
    run = arguments.run or os.path.join("runs", run_name)
    unnamed = False
    for name, default in (("checkpoint", checkpoint_name), ("weights", weights_name),
                          ("curve", "learning-curve.png")):
        if getattr(arguments, name) is None:
            setattr(arguments, name, os.path.join(run, default))
            unnamed = True
    for output in (arguments.checkpoint, arguments.weights, arguments.curve):
        folder = os.path.dirname(output) or "."
        if not os.path.isdir(folder) and not (unnamed and folder == run):
            print(f"{program}: {output}: no folder {folder}", file=sys.stderr)
            return False
    if unnamed:
        os.makedirs(run, exist_ok=True)
    return True


def run_command(program, arguments, settings, run_name, checkpoint_name, train_and_write):
    """What both training commands do around their training: check the settings, name the
    run's files, and end in one line, with its status, however the run ends. train_and_write()
    trains, writes the weights and the curve, and returns the frames and seconds it played."""
    if arguments.threads is not None and arguments.threads < 1:
        print(f"{program}: --threads must be at least 1", file=sys.stderr)
        return 2
    try:
        settings.check()
    except ValueError as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 2
    if not check_output_folders(arguments, program, run_name, checkpoint_name,
                                "policy.weights"):
        return 2
    try:
        frames, seconds = train_and_write()
    except (ValueError, OSError) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"{program}: interrupted; the same command carries on from "
              f"{arguments.checkpoint}", file=sys.stderr)
        return 130
    except _sandlark.ControllerForfeit as forfeit:
        # The points played until an opponent failed would mislead the training.
        print(f"{program}: {forfeit}; the last checkpoint, {arguments.checkpoint}, is kept",
              file=sys.stderr)
        return 1
    if frames:
        print(f"{frames:,} frames in {seconds:.1f} s: {frames / seconds:,.0f} frames/s")
    print(f"weights: {arguments.weights}; learning curve: {arguments.curve}")
    return 0
