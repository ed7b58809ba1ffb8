"""Trains a sandlark.Policy, either form, with an evolution strategy:
python3 -m sandlark.train --help.

Each generation tries pairs of mirrored perturbations of the current weights (antithetic
sampling) against the opponents named and a frozen copy of the current weights (self-play),
every member on the same serves, so that only the weights differ between them; the weights
move along the ranks of the members' point differences against each opponent, with Adam. Every
match is played in C++ (sandlark.Policy), here on every core or as tasks on a Dask cluster.
Every few generations the weights play the validation seeds; the best of them are the run's.
The checkpoint after each generation holds everything the next one needs, so a run started
again with the same command carries on from there and ends exactly as an uninterrupted one
would.
"""

import argparse
import dataclasses
import json
import os
import sys
import zipfile

import numpy as np

from . import _sandlark
from .env import available_threads
from .training import (NETWORK_FORMS, SEEDS, TRAINED_BUILT_INS, HelpFormatter, ProgressBar,
                       add_setting_options, check_carried_on, check_minutes, check_settings,
                       describe_validation, keep_if_best, mean_share, opponent_check,
                       recorded_command, run_command, run_files, save_figure, setting,
                       settings_from_arguments, settings_from_record, settings_record, shares,
                       start_weights, validation_seeds, validation_settings, write_run)

FORMS = _sandlark.policy_forms  # the number of weights of each form, by name
PROGRAM = "sandlark.train"
FIRST_TRAINING_SEED = SEEDS[PROGRAM]["training"]
SELF = "self"  # the frozen copy of the current weights, as an opponent
# Where training starts (both play exactly as every weight zero does) and which weights it moves.
STARTS = ("zero", "velocity")
LEARNED = ("all", "output", "reach")
# The plain (and guided) form's last layer, at the end of its weights: where to run and whether
# to jump, a row over the second hidden layer and a bias each.
PLAIN_WIDTH = _sandlark.plain_widths[0]  # their units a layer, as FORMS counts them
PLAIN_OUTPUT = 2 * (PLAIN_WIDTH + 1)


def check_start(start):
    if start not in (*STARTS, *TRAINED_BUILT_INS) and not os.path.isfile(start):
        raise ValueError(f"{start}: neither {', '.join(STARTS + TRAINED_BUILT_INS)} nor a "
                         "weights file")


def weights_to_start_from(settings):
    """The weights file --start names, checked to be the form's (the plain and guided forms as
    FORMS counts them, PLAIN_WIDTH units a layer)."""
    return start_weights(settings.start, settings.form,
                         PLAIN_WIDTH if settings.form in NETWORK_FORMS else None)


VALIDATION = validation_settings(
    PROGRAM, 5, "generations between plays of the current weights on the validation seeds", 40,
    3.0)


@dataclasses.dataclass(frozen=True)
class Settings:
    generations: int = setting(60, "generations to train to", at_least=1)
    population: int = setting(16, "members per generation, even: mirrored pairs of "
                                  "perturbations", at_least=2)
    seeds: int = setting(4, "matches per member and opponent", at_least=1)
    minutes: float = setting(2.0, "simulated minutes per match", check=check_minutes)
    sigma: float = setting(0.02, "the perturbations' spread", above=0)
    learning_rate: float = setting(0.01, "Adam's step", above=0)
    weight_decay: float = setting(0.005, "pulls the weights towards zero each generation",
                                  at_least=0)
    form: str = setting("residual", "residual: adjusts the simple prediction; plain: a network "
                                    "over the view alone; guided: the same network over the "
                                    "residual form's features", choices=tuple(FORMS))
    opponents: tuple = setting(
        ("simple_prediction", "dummy_shooter", SELF), "comma-separated: built-in names, weights "
        "files, library paths, 'self' (a frozen copy of the current weights)",
        check=opponent_check(SELF))
    seed: int = setting(1, "of the perturbations")
    start: str = setting(
        "zero", "zero: every weight zero; velocity (residual form): the first four hidden units "
                "read the ball's velocity, tanh(+-v/10 - 1) for each component; both play as "
                "every weight zero does; or a weights file of the form, such as an earlier "
                "run's, or a trained built-in's name (apprentice, champion), to carry on from",
        check=check_start, metavar="START")
    learn: str = setting(
        "all", "the weights training moves (the rest stay as they start): all; output, the "
               "last layer; reach, the row and bias of the residual form's last layer that "
               "move the jump distance", choices=LEARNED)
    validation_every: int = VALIDATION[0]
    validation_seeds: int = VALIDATION[1]
    validation_minutes: float = VALIDATION[2]

    def check(self):
        check_settings(self)
        if self.population % 2:
            raise ValueError("population must be an even number, at least 2")
        if not self.opponents:
            raise ValueError("give at least one opponent")
        if self.form != "residual" and (self.start == "velocity" or self.learn == "reach"):
            raise ValueError("only the residual form starts from the ball's velocity or "
                             "learns its reach alone")
        if self.start not in STARTS:
            weights_to_start_from(self)

    @property
    def validation_opponents(self):
        return [name for name in self.opponents if name != SELF]


@dataclasses.dataclass
class State:
    """Everything a generation changes: saved whole after each one."""
    weights: np.ndarray
    adam_m: np.ndarray
    adam_v: np.ndarray
    generation: int = 0
    history: list = dataclasses.field(default_factory=list)  # a dict per generation
    best: dict = None  # {"generation", "share", "weights"}: the best validation so far

    @classmethod
    def fresh(cls, settings):
        zero = np.zeros(FORMS[settings.form], dtype=np.float64)
        if settings.start == "velocity":
            start = velocity_start()
        elif settings.start == "zero":
            start = zero.copy()
        else:
            start = weights_to_start_from(settings).astype(np.float64)
        return cls(start, zero.copy(), zero.copy())


class ResidualLayout:
    """Where the residual form keeps each layer among its weights (a row per unit, then the
    biases), from the C++ policy's shape."""
    FORM = _sandlark.residual_form
    FEATURES, HIDDEN, OUTPUTS = FORM["features"], FORM["hidden"], FORM["outputs"]
    HIDDEN_BIAS = HIDDEN * FEATURES
    OUTPUT = HIDDEN_BIAS + HIDDEN  # the output layer's first weight
    OUTPUT_BIAS = OUTPUT + OUTPUTS * HIDDEN
    REACH = 1  # the output that moves the jump distance


def velocity_start():
    """The residual form with its first four hidden units reading the ball's velocity,
    tanh(+-v/10 - 1) for each of its components (v in m/s), and every other weight zero: units
    that answer to the ball's speed whichever its direction, which the last layer can weigh.
    Its last layer zero, it plays exactly as every weight zero does."""
    layout = ResidualLayout
    weights = np.zeros(FORMS["residual"], dtype=np.float64)
    for axis in (0, 1):
        for sign_index, sign in enumerate((1.0, -1.0)):
            unit = 2 * axis + sign_index
            weights[unit * layout.FEATURES + layout.FORM["ball_velocity_feature"] + axis] = sign
            weights[layout.HIDDEN_BIAS + unit] = -1.0
    return weights


def learned_mask(settings):
    """True for the weights that training moves."""
    mask = np.zeros(FORMS[settings.form], dtype=bool)
    layout = ResidualLayout
    if settings.learn == "all":
        mask[:] = True
    elif settings.learn == "output" and settings.form in NETWORK_FORMS:
        mask[-PLAIN_OUTPUT:] = True
    elif settings.learn == "output":
        mask[layout.OUTPUT:] = True
    else:
        row = layout.OUTPUT + layout.REACH * layout.HIDDEN
        mask[row:row + layout.HIDDEN] = True
        mask[layout.OUTPUT_BIAS + layout.REACH] = True
    return mask


def save_state(path, settings, state):
    """Written beside the target and renamed over it: a run killed mid-write leaves the last
    whole checkpoint."""
    temporary = f"{path}.partial"
    with open(temporary, "wb") as file:
        np.savez(file, weights=state.weights, adam_m=state.adam_m, adam_v=state.adam_v,
                 generation=state.generation, history=json.dumps(state.history),
                 best=json.dumps(state.best), settings=json.dumps(settings_record(settings)))
    os.replace(temporary, path)


def load_state(path, settings):
    try:
        with np.load(path) as saved:
            state = State(saved["weights"], saved["adam_m"], saved["adam_v"],
                          int(saved["generation"]), json.loads(str(saved["history"])),
                          json.loads(str(saved["best"])))
            written_with = settings_from_record(Settings, json.loads(str(saved["settings"])))
    except (KeyError, TypeError, ValueError, zipfile.BadZipFile) as error:
        raise ValueError(f"{path} is not a checkpoint of sandlark.train ({error})") from None
    check_carried_on(path, written_with, settings, "generations")
    return state


def perturbations(settings, generation):
    """The generation's noise, from the run's seed and the generation alone; zero on the
    weights that stay."""
    rng = np.random.default_rng([settings.seed, generation])
    mask = learned_mask(settings)
    half = np.zeros((settings.population // 2, FORMS[settings.form]))
    half[:, mask] = rng.standard_normal((settings.population // 2, int(mask.sum())))
    return np.concatenate([half, -half])


def training_seeds(settings, generation):
    first = FIRST_TRAINING_SEED + generation * settings.seeds
    return list(range(first, first + settings.seeds))


def centred_ranks(values):
    """Ranks scaled to [-0.5, 0.5]: only the order of the members counts, not outliers. Equal
    values share their mean rank (points are rare: many members tie)."""
    values = np.asarray(values)
    ranks = np.empty(len(values))
    ranks[np.argsort(values, kind="stable")] = np.arange(len(values))
    for value in np.unique(values):
        ranks[values == value] = ranks[values == value].mean()
    return ranks / (len(values) - 1) - 0.5


def evaluate_members(members, opponents, seeds, minutes, threads):
    """(members, opponents, seeds, 2) points won and lost; opponents are names or weights."""
    specs = [name if isinstance(name, str) else _sandlark.Policy(np.asarray(name, np.float32))
             for name in opponents]
    return _sandlark.evaluate_policies(np.asarray(members, np.float32), specs, seeds, minutes,
                                       threads)


class Rollouts:
    """Plays a generation's matches: here on `threads` threads, a few matches at a time (the
    progress bar moves and Ctrl-C stops within a fraction of a second), or one task per member
    on the Dask cluster at `scheduler`. The points do not depend on which."""

    def __init__(self, threads=None, scheduler=None):
        self.threads = threads or available_threads()
        self.client = None
        if scheduler:
            import distributed
            self.client = distributed.Client(scheduler, timeout=60)

    def play(self, members, opponents, seeds, minutes, done=lambda matches: None):
        """(members, opponents, seeds, 2) points; done(matches) after each batch of them."""
        if self.client is not None:
            futures = [self.client.submit(evaluate_members, member[None], opponents, seeds,
                                          minutes, 1, pure=False) for member in members]
            import distributed
            for _ in distributed.as_completed(futures):
                done(len(opponents) * len(seeds))
            return np.concatenate(self.client.gather(futures))
        points = np.zeros((len(members), len(opponents), len(seeds), 2), np.int32)
        for m, member in enumerate(members):
            for o, opponent in enumerate(opponents):
                for first in range(0, len(seeds), self.threads):
                    chosen = seeds[first:first + self.threads]
                    points[m, o, first:first + len(chosen)] = evaluate_members(
                        member[None], [opponent], chosen, minutes, self.threads)[0, 0]
                    done(len(chosen))
        return points

    def close(self):
        if self.client is not None:
            self.client.close()


def validation(weights, settings, rollouts):
    """The weights' share of the points against each opponent but itself, on the validation
    seeds (both sides)."""
    seeds = validation_seeds(PROGRAM, settings.validation_seeds)
    opponents = settings.validation_opponents
    if not opponents:
        return {}
    points = rollouts.play(weights[None], opponents, seeds, settings.validation_minutes)[0]
    return shares(points, opponents)


def generation_step(settings, state, rollouts, done=lambda matches: None):
    """One generation: returns the record of it. done(matches) as they are played."""
    noise = perturbations(settings, state.generation)
    members = state.weights + settings.sigma * noise
    opponents = [state.weights.copy() if name == SELF else name for name in settings.opponents]
    points = rollouts.play(members, opponents, training_seeds(settings, state.generation),
                           settings.minutes, done)
    won, lost = points[..., 0].sum(axis=2), points[..., 1].sum(axis=2)  # members x opponents
    # Each opponent has the same say, however many points its matches bring.
    fitness = sum(centred_ranks(won[:, i] - lost[:, i]) for i in range(len(opponents)))
    gradient = fitness @ noise / (settings.population * settings.sigma)
    gradient -= settings.weight_decay * state.weights * learned_mask(settings)
    # Adam, ascending.
    t = state.generation + 1
    state.adam_m = 0.9 * state.adam_m + 0.1 * gradient
    state.adam_v = 0.999 * state.adam_v + 0.001 * gradient**2
    step = (state.adam_m / (1 - 0.9**t)) / (np.sqrt(state.adam_v / (1 - 0.999**t)) + 1e-8)
    state.weights = state.weights + settings.learning_rate * step
    shares = {name: float(won[:, i].sum() / max(1, won[:, i].sum() + lost[:, i].sum()))
              for i, name in enumerate(settings.opponents)}
    record = {"generation": t, "share": shares,
              "mean_difference": float((won - lost).sum(axis=1).mean())}
    state.generation = t
    state.history.append(record)
    if t % settings.validation_every == 0:
        validate(state, settings, rollouts)
    return record


def validate(state, settings, rollouts):
    """Plays the current weights on the validation seeds, into the last record; keeps them as
    the best if they are (the later of equals)."""
    record = state.history[-1]
    record["validation"] = validation(state.weights, settings, rollouts)
    share = mean_share(record["validation"])
    state.best = keep_if_best(state.best, share, ("generation", state.generation), state.weights)


def describe(record):
    shares = " ".join(f"{n} {s:.2f}" for n, s in record["share"].items())
    text = f"generation {record['generation']}, population's share: {shares}"
    if "validation" in record:
        text += "; validation: " + describe_validation(record["validation"])
    return text


def frames_per_generation(settings):
    return (settings.population * len(settings.opponents) * settings.seeds *
            _sandlark.frames_in(settings.minutes))


def train(settings, checkpoint, threads=None, scheduler=None, progress=sys.stderr):
    """Runs (or carries on) the training to settings.generations; returns the final State and
    the frames and seconds this call played."""
    settings.check()
    state = (load_state(checkpoint, settings) if os.path.exists(checkpoint)
             else State.fresh(settings))
    rollouts = Rollouts(threads, scheduler)
    per_generation = frames_per_generation(settings)
    per_match = _sandlark.frames_in(settings.minutes)
    bar = ProgressBar(settings.generations * per_generation, progress)
    bar.start(state.generation * per_generation)
    try:
        while state.generation < settings.generations:
            frames = [state.generation * per_generation]

            def done(matches):
                frames[0] += matches * per_match
                bar.show(frames[0])

            record = generation_step(settings, state, rollouts, done)
            save_state(checkpoint, settings, state)
            bar.show(state.generation * per_generation, describe(record), force=True)
        # The end of this call is validated too, but not saved: a run carried on further
        # chooses among the very weights an uninterrupted one would.
        if state.history and "validation" not in state.history[-1]:
            validate(state, settings, rollouts)
    except KeyboardInterrupt as interrupt:
        interrupt.state = state  # what the run has, for its files
        raise
    finally:
        rollouts.close()
        bar.end()
    return state, bar.frames_played, bar.seconds


def plot_curve(history, path):
    import matplotlib
    import matplotlib.ticker
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4.5), dpi=100)
    generations = [record["generation"] for record in history]
    for index, name in enumerate(history[0]["share"]):
        label = "itself (frozen copy)" if name == SELF else name
        shares = np.array([record["share"][name] for record in history])
        # A generation's few points make each figure noisy: the mean of the last five over it.
        smoothed = np.convolve(shares, np.ones(5), "full")[:len(shares)] / np.minimum(
            np.arange(1, len(shares) + 1), 5)
        axes.plot(generations, smoothed, color=f"C{index}",
                  label=f"population against {label}")
        axes.plot(generations, shares, color=f"C{index}", alpha=0.25, linewidth=0.8)
        validated = [r for r in history if name in r.get("validation", {})]
        if validated:
            axes.plot([r["generation"] for r in validated],
                      [r["validation"][name] for r in validated], color=f"C{index}",
                      marker="o", linestyle=":", label=f"validation seeds against {label}")
    axes.axhline(0.5, color="grey", linewidth=0.8, linestyle="--")
    axes.set_xlabel("generation")
    axes.set_ylabel("share of points won")
    axes.set_xlim(1, max(generations[-1], 2))
    axes.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
    axes.set_ylim(0, 1)
    axes.legend(loc="lower right", fontsize="small")
    axes.set_title("sandlark.train: evolution strategy")
    save_figure(figure, path)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m sandlark.train",
        description="Trains a policy against the built-ins and itself with an evolution "
                    "strategy; started again with the same command, it carries on from its "
                    "checkpoint. Writes the weights that did best on the validation seeds, a "
                    "weights file: a controller everywhere one is named.",
        formatter_class=HelpFormatter)
    add_setting_options(parser, Settings)
    parser.add_argument("--threads", type=int, default=None,
                        help="rollout threads here (default: the cores the machine's load "
                             "leaves free)")
    parser.add_argument("--scheduler", default=None,
                        help="a Dask scheduler's address: each member's matches are a task there")
    run_files(parser, "runs/seed-SEED", "best-validation.weights")
    arguments = parser.parse_args(argv)
    return arguments, settings_from_arguments(Settings, arguments)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    arguments, settings = parse_arguments(argv)

    command = recorded_command(PROGRAM, argv)

    def write(state):
        best = state.best
        write_run(arguments, state.history, command,
                  best and (np.array(best["weights"]),
                            f"the best validation: generation {best['generation']}, "
                            f"share {best['share']:.3f}"),
                  (state.weights, f"the last generation's, generation {state.generation}"))
        plot_curve(state.history, arguments.curve)

    def train_and_write():
        state, frames, seconds = train(settings, arguments.checkpoint, arguments.threads,
                                       arguments.scheduler)
        write(state)
        return frames, seconds

    return run_command(PROGRAM, arguments, settings, f"seed-{settings.seed}",
                       "checkpoint.npz", train_and_write, write)


if __name__ == "__main__":
    sys.exit(main())
