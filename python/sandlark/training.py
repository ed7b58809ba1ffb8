"""What the two training commands (sandlark.train, the evolution strategy, and sandlark.ppo)
share around their learning: their settings, each declared once (its name, type, default, range
and help, from which the command line, the checks and the checkpoint's record come), their
seeds, validation's figures and the rule that keeps the best, the progress bar, the run's folder
and files, the weights file, the learning curve's file, and one way to end however the run
ends."""

import argparse
import contextlib
import dataclasses
import json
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
    "sandlark.ppo": {"training": 2_000_000, "validation": 20_000, "finalists": 30_000},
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


def validation_seeds(program, count, use="validation"):
    first = SEEDS[program][use]
    return list(range(first, first + count))


def shares(points, opponents):
    """Each opponent's share of the points won: points is (opponents, seeds, 2) of won, lost."""
    won, lost = points[..., 0].sum(axis=1), points[..., 1].sum(axis=1)
    return {name: float(won[i] / max(1, won[i] + lost[i])) for i, name in enumerate(opponents)}


def mean_share(shares_by_opponent):
    """What a validation scores a policy by, and the choices compare: the mean of its shares
    against the opponents (0 with none)."""
    return float(np.mean(list(shares_by_opponent.values()) or [0.0]))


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


def setting(default, help, *, at_least=None, above=None, at_most=None, choices=None,
            check=None, option=True, metavar=None):
    """One setting of a training command, as a field of its frozen Settings dataclass: its
    default, what its option's help says, and its range (at_least, above, at_most, choices; or
    check(value), which raises ValueError). A tuple is a list, given on the command line
    comma-separated, each item held to the range; a bool is a flag. option=False keeps it off
    the command line (it keeps its default there)."""
    return dataclasses.field(default=default, metadata={
        "help": help, "at_least": at_least, "above": above, "at_most": at_most,
        "choices": choices, "check": check, "option": option, "metavar": metavar})


def validation_settings(program, every, every_help, seeds, minutes):
    """The three settings every training command takes for its validation, as fields."""
    return (setting(every, every_help, at_least=1),
            setting(seeds, f"matches per opponent in a validation (seeds from "
                           f"{SEEDS[program]['validation']})", at_least=1),
            setting(minutes, "simulated minutes per validation match", check=check_minutes))


def check_minutes(minutes):
    _sandlark.check_minutes(float(minutes))


def opponent_check(*own_names):
    """The check of one opponent: a controller, or one of the command's own names for the
    policy itself ("self", the league)."""
    def check(name):
        if name not in own_names:
            _sandlark.check_controller(name)
    return check


def _option_name(field):
    return "--" + field.name.replace("_", "-")


def check_settings(settings):
    """Holds every setting to its declared range: ValueError naming the first one outside."""
    for field in dataclasses.fields(settings):
        value, rule = getattr(settings, field.name), field.metadata
        for item in (value if isinstance(value, tuple) else (value,)):
            if rule["choices"] is not None and item not in rule["choices"]:
                raise ValueError(f"{field.name} must be one of "
                                 f"{', '.join(map(str, rule['choices']))}, not {item!r}")
            if rule["at_least"] is not None and item < rule["at_least"]:
                raise ValueError(f"{field.name} must be at least {rule['at_least']}")
            if rule["above"] is not None and not item > rule["above"]:
                raise ValueError(f"{field.name} must be above {rule['above']}")
            if rule["at_most"] is not None and item > rule["at_most"]:
                raise ValueError(f"{field.name} must be at most {rule['at_most']}")
            if rule["check"] is not None:
                rule["check"](item)


def add_setting_options(parser, settings_class):
    """An option for each setting of the class, in their order, with their defaults and help."""
    for field in dataclasses.fields(settings_class):
        rule = field.metadata
        if not rule.get("option", False):
            continue
        name, default = _option_name(field), field.default
        if isinstance(default, bool):
            parser.add_argument(name, action="store_true", help=rule["help"])
        elif isinstance(default, tuple):
            parser.add_argument(name, default=",".join(default), help=rule["help"],
                                metavar=rule["metavar"])
        else:
            choices = None if rule["choices"] is None else tuple(rule["choices"])
            parser.add_argument(name, type=type(default), default=default, choices=choices,
                                help=rule["help"], metavar=rule["metavar"])


def settings_from_arguments(settings_class, arguments):
    """The Settings the parsed options name (lists split at their commas)."""
    given = {}
    for field in dataclasses.fields(settings_class):
        if field.metadata.get("option", False):
            value = getattr(arguments, field.name)
            if isinstance(field.default, tuple):
                value = tuple(item for item in value.split(",") if item)
            given[field.name] = value
    return settings_class(**given)


def settings_record(settings):
    """The settings as a checkpoint keeps them (JSON's types)."""
    return dataclasses.asdict(settings)


def settings_from_record(settings_class, record):
    """The Settings a checkpoint's record names; a setting it lacks (a run of an earlier
    version) has its default, one it has but the class does not is refused."""
    names = {field.name: field for field in dataclasses.fields(settings_class)}
    unknown = sorted(set(record) - set(names))
    if unknown:
        raise ValueError(f"no setting {unknown[0]!r}")
    return settings_class(**{name: tuple(value) if isinstance(names[name].default, tuple)
                             else value for name, value in record.items()})


def check_carried_on(path, written_with, settings, lengthened):
    """A checkpoint is carried on only by the settings that wrote it, but for the one that says
    how long to train (`lengthened`)."""
    if written_with != dataclasses.replace(settings, **{lengthened: getattr(written_with,
                                                                            lengthened)}):
        raise ValueError(f"{path} was written with other settings "
                         f"({settings_record(written_with)}); give those, or another --run")


def keep_if_best(best, share, step, weights):
    """The best validation so far, {step's name: its number, "share", "weights"}: this one if it
    is at least as good (the later of equals), else the one kept."""
    name, number = step
    if best is None or share >= best["share"]:
        return {name: number, "share": share, "weights": np.asarray(weights).tolist()}
    return best


def describe_validation(validation):
    return " ".join(f"{name} {share:.2f}" for name, share in validation.items())


def save_figure(figure, path):
    """The learning curve, written beside its name and renamed over it: never half a file."""
    import matplotlib.pyplot as plt
    temporary = f"{path}.partial.png"
    figure.tight_layout()
    figure.savefig(temporary)
    plt.close(figure)
    os.replace(temporary, path)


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


def final_weights_path(arguments):
    """Where the last step's weights go: in the run's own folder, beside its checkpoint (never
    beside a --weights named in the checkout), named as what they are."""
    return os.path.join(os.path.dirname(arguments.checkpoint) or ".", "final.weights")


def curve_data_path(curve_path):
    """The numbers behind the learning curve's picture, beside it."""
    return os.path.splitext(curve_path)[0] + ".json"


def write_run(arguments, history, command, chosen, final):
    """A run's files: its choice by its own validation at --weights (when it has validated),
    the last step's weights as final.weights beside the checkpoint, and the curve's numbers as
    JSON beside the curve's picture. `chosen` and `final` are (weights, what they are) pairs."""
    if chosen:
        write_weights(arguments.weights, chosen[0], f"{command} ({chosen[1]})")
    if final[0] is not None:
        write_weights(final_weights_path(arguments), final[0], f"{command} ({final[1]})")
    records = [{key: value for key, value in record.items() if key != "weights"}
               for record in history]
    temporary = f"{curve_data_path(arguments.curve)}.partial"
    with open(temporary, "w") as file:
        json.dump(records, file, indent=1, default=float)
        file.write("\n")
    os.replace(temporary, curve_data_path(arguments.curve))


# The forms that are networks of two layers over their inputs (the plain form over the view, the
# guided one over the residual form's features): their widths, their jump drawn, their last layer
# at the end of their weights.
NETWORK_FORMS = ("plain", "guided")


def read_weights(path):
    with open(path) as file:
        text = " ".join(line for line in file if not line.lstrip().startswith("//"))
    return np.array([float(w) for w in text.replace(",", " ").split()], dtype=np.float32)


# The built-ins whose weights a training can start from, by name.
TRAINED_BUILT_INS = ("apprentice", "champion")


def start_weights(path, form, width=None):
    """The weights to start a training from, in a file such as an earlier run's or a trained
    built-in's by name: checked to be of `form` and, if given, `width` units a layer."""
    try:
        weights = (_sandlark.built_in_weights(path) if path in TRAINED_BUILT_INS
                   else read_weights(path))
    except OSError as error:
        raise ValueError(f"{path}: {error.strerror}") from None
    except ValueError:
        raise ValueError(f"{path} is not a weights file") from None
    try:
        policy = _sandlark.Policy(weights)  # checks its count and that each is finite
    except ValueError as error:
        raise ValueError(f"{path}: {error}") from None
    if policy.form != form or (width is not None and policy.width != width):
        wide = f" {width} units wide" if width is not None else ""
        raise ValueError(f"{path} is not the {form} form{wide} ({policy.form}, "
                         f"{len(weights)} weights)")
    return weights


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


def recorded_command(program, argv):
    """The command as a weights file's first line records it: without --threads, which never
    changes the weights, so that the same run on another machine writes the same file."""
    kept, skip = [], False
    for argument in argv:
        if skip:
            skip = False
        elif argument == "--threads":
            skip = True
        elif not argument.startswith("--threads="):
            kept.append(argument)
    return " ".join([f"python3 -m {program}", *kept])


def run_command(program, arguments, settings, run_name, checkpoint_name, train_and_write,
                write):
    """What both training commands do around their training: check the settings, name the
    run's files, and end in one line, with its status, however the run ends. train_and_write()
    trains, writes the weights and the curve, and returns the frames and seconds it played;
    write(state) writes them for a run stopped by Ctrl-C, from what it had."""
    if arguments.threads is not None and arguments.threads < 1:
        print(f"{program}: --threads must be at least 1", file=sys.stderr)
        return 2
    try:
        settings.check()
    except ValueError as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 2
    # The curve is drawn at the very end: what it needs is looked for before the run.
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print(f"{program}: drawing the learning curve needs matplotlib (Debian: apt install "
              "python3-matplotlib, or scripts/install-deps.sh train)", file=sys.stderr)
        return 2
    if not check_output_folders(arguments, program, run_name, checkpoint_name,
                                "best-validation.weights"):
        return 2
    try:
        frames, seconds = train_and_write()
    except (ValueError, OSError) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt as interrupt:
        state = getattr(interrupt, "state", None)
        wrote = ""
        if state is not None and state.history:
            write(state)
            wrote = (f"wrote the weights and the curve it had ({final_weights_path(arguments)}, "
                     f"{arguments.curve}); ")
        print(f"{program}: interrupted; {wrote}the same command carries on from "
              f"{arguments.checkpoint}", file=sys.stderr)
        return 130
    except _sandlark.ControllerForfeit as forfeit:
        # The points played until an opponent failed would mislead the training.
        print(f"{program}: {forfeit}; the last checkpoint, {arguments.checkpoint}, is kept",
              file=sys.stderr)
        return 1
    if frames:
        print(f"{frames:,} frames in {seconds:.1f} s: {frames / seconds:,.0f} frames/s")
    print(f"weights: {arguments.weights} (its choice by validation), "
          f"{final_weights_path(arguments)} (the last step's); learning curve: "
          f"{arguments.curve} and its numbers, {curve_data_path(arguments.curve)}")
    return 0
