"""Trains a sandlark.Policy with an evolution strategy: python3 -m sandlark.train --help.

Each generation tries pairs of mirrored perturbations of the current weights (antithetic
sampling) against the built-ins and against a frozen copy of the current weights (self-play),
every member on the same serves, so that only the weights differ between them; the weights move
along the ranks of the members' point differences against each opponent, with Adam. Every match is played in C++
(sandlark.Policy), here on every core or as tasks on a Dask cluster. The checkpoint after each
generation holds everything the next one needs, so a run started again with the same command
carries on from there and ends exactly as an uninterrupted one would.
"""

import argparse
import dataclasses
import json
import os
import sys
import time
import zipfile

import numpy as np

from . import _sandlark

PARAMETERS = _sandlark.Policy.parameter_count
# Training serves come from here on; the champion's table uses seeds below, never trained on.
FIRST_TRAINING_SEED = 1_000_000
SELF = "self"  # the frozen copy of the current weights, as an opponent


@dataclasses.dataclass(frozen=True)
class Settings:
    generations: int = 60
    population: int = 16  # members per generation, an even number (mirrored pairs)
    seeds: int = 4  # matches per member and opponent
    minutes: float = 2.0  # simulated, per match
    sigma: float = 0.02  # the perturbations' spread
    learning_rate: float = 0.01
    weight_decay: float = 0.005
    opponents: tuple = ("simple_prediction", "dummy_shooter", SELF)
    seed: int = 1  # of the perturbations

    def check(self):
        if self.generations < 1 or self.seeds < 1:
            raise ValueError("generations and seeds must be at least 1")
        if self.population < 2 or self.population % 2:
            raise ValueError("population must be an even number, at least 2")
        _sandlark.check_minutes(float(self.minutes))
        if self.sigma <= 0 or self.learning_rate <= 0 or self.weight_decay < 0:
            raise ValueError("sigma and learning_rate must be above 0, weight_decay at least 0")
        if not self.opponents:
            raise ValueError("give at least one opponent")
        for name in self.opponents:
            if name != SELF:
                _sandlark.check_controller(name)


@dataclasses.dataclass
class State:
    """Everything a generation changes: saved whole after each one."""
    weights: np.ndarray
    adam_m: np.ndarray
    adam_v: np.ndarray
    generation: int = 0
    history: list = dataclasses.field(default_factory=list)  # a dict per generation

    @classmethod
    def fresh(cls):
        zero = np.zeros(PARAMETERS, dtype=np.float64)
        return cls(zero.copy(), zero.copy(), zero.copy())


def save_state(path, settings, state):
    """Written beside the target and renamed over it: a run killed mid-write leaves the last
    whole checkpoint."""
    temporary = f"{path}.partial"
    with open(temporary, "wb") as file:
        np.savez(file, weights=state.weights, adam_m=state.adam_m, adam_v=state.adam_v,
                 generation=state.generation, history=json.dumps(state.history),
                 settings=json.dumps(dataclasses.asdict(settings)))
    os.replace(temporary, path)


def load_state(path, settings):
    try:
        with np.load(path) as saved:
            stored = json.loads(str(saved["settings"]))
            stored["opponents"] = tuple(stored["opponents"])
            state = State(saved["weights"], saved["adam_m"], saved["adam_v"],
                          int(saved["generation"]), json.loads(str(saved["history"])))
            written_with = Settings(**stored)
    except (KeyError, TypeError, ValueError, zipfile.BadZipFile) as error:
        raise ValueError(f"{path} is not a checkpoint of sandlark.train ({error})") from None
    if written_with != dataclasses.replace(settings, generations=written_with.generations):
        raise ValueError(f"{path} was written with other settings ({stored}); give those, "
                         "or another --checkpoint")
    return state


def perturbations(settings, generation):
    """The generation's noise, from the run's seed and the generation alone."""
    rng = np.random.default_rng([settings.seed, generation])
    half = rng.standard_normal((settings.population // 2, PARAMETERS))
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
    """Plays a generation's matches: on `threads` threads here, or one task per member on the
    Dask cluster at `scheduler`."""

    def __init__(self, threads=None, scheduler=None):
        self.threads = threads or os.cpu_count() or 1
        self.client = None
        if scheduler:
            import distributed
            self.client = distributed.Client(scheduler, timeout=60)

    def play(self, members, opponents, seeds, minutes):
        if self.client is None:
            return evaluate_members(members, opponents, seeds, minutes, self.threads)
        futures = [self.client.submit(evaluate_members, member[None], opponents, seeds, minutes,
                                      1, pure=False) for member in members]
        return np.concatenate(self.client.gather(futures))

    def close(self):
        if self.client is not None:
            self.client.close()


def generation_step(settings, state, rollouts):
    """One generation: returns the record of it and the frames it played."""
    noise = perturbations(settings, state.generation)
    members = state.weights + settings.sigma * noise
    opponents = [state.weights.copy() if name == SELF else name for name in settings.opponents]
    points = rollouts.play(members, opponents, training_seeds(settings, state.generation),
                           settings.minutes)
    won, lost = points[..., 0].sum(axis=2), points[..., 1].sum(axis=2)  # members x opponents
    # Each opponent has the same say, however many points its matches bring.
    fitness = sum(centred_ranks(won[:, i] - lost[:, i]) for i in range(len(opponents)))
    gradient = fitness @ noise / (settings.population * settings.sigma)
    gradient -= settings.weight_decay * state.weights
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
    state.history.append(record)
    state.generation = t
    frames = len(members) * len(opponents) * settings.seeds * _sandlark.frames_in(settings.minutes)
    return record, frames


def progress_line(settings, state, started, frames, width=30):
    done = state.generation / settings.generations
    filled = round(width * done)
    elapsed = time.monotonic() - started
    shares = " ".join(f"{name} {share:.2f}"
                      for name, share in state.history[-1]["share"].items())
    return (f"\r[{'#' * filled}{'.' * (width - filled)}] generation {state.generation}/"
            f"{settings.generations}  {frames / max(elapsed, 1e-9):,.0f} frames/s  "
            f"share of points: {shares}")


def train(settings, checkpoint, threads=None, scheduler=None, progress=sys.stderr):
    """Runs (or carries on) the training to settings.generations; returns the final State."""
    settings.check()
    state = load_state(checkpoint, settings) if os.path.exists(checkpoint) else State.fresh()
    rollouts = Rollouts(threads, scheduler)
    started, frames = time.monotonic(), 0
    try:
        while state.generation < settings.generations:
            _, played = generation_step(settings, state, rollouts)
            save_state(checkpoint, settings, state)
            frames += played
            if progress:
                progress.write(progress_line(settings, state, started, frames))
                progress.flush()
    finally:
        rollouts.close()
        if progress:
            progress.write("\n")
    return state, frames, time.monotonic() - started


def write_weights(path, weights, command):
    """The weights as the C++ code includes them: numbers separated by commas, after a comment
    naming the command that trained them."""
    numbers = ",\n".join(", ".join(f"{w:.9g}" for w in weights[i:i + 8])
                         for i in range(0, len(weights), 8))
    temporary = f"{path}.partial"
    with open(temporary, "w") as file:
        file.write(f"// {command}\n{numbers}\n")
    os.replace(temporary, path)


def read_weights(path):
    with open(path) as file:
        text = " ".join(line for line in file if not line.lstrip().startswith("//"))
    return np.array([float(w) for w in text.replace(",", " ").split()], dtype=np.float32)


def plot_curve(history, path):
    import matplotlib
    import matplotlib.ticker
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4), dpi=100)
    generations = [record["generation"] for record in history]
    for name in history[0]["share"]:
        label = "itself (frozen copy)" if name == SELF else name
        shares = np.array([record["share"][name] for record in history])
        # A generation's few points make each figure noisy: the mean of the last five over it.
        smoothed = np.convolve(shares, np.ones(5), "full")[:len(shares)] / np.minimum(
            np.arange(1, len(shares) + 1), 5)
        line, = axes.plot(generations, smoothed, label=label)
        axes.plot(generations, shares, color=line.get_color(), alpha=0.25, linewidth=0.8)
    axes.axhline(0.5, color="grey", linewidth=0.8, linestyle="--")
    axes.set_xlabel("generation")
    axes.set_ylabel("share of points won by the population")
    axes.set_xlim(1, max(generations[-1], 2))
    axes.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
    axes.set_ylim(0, 1)
    axes.legend(loc="lower right")
    axes.set_title("sandlark.train: evolution strategy")
    figure.tight_layout()
    temporary = f"{path}.partial.png"
    figure.savefig(temporary)
    plt.close(figure)
    os.replace(temporary, path)


def parse_arguments(argv):
    defaults = Settings()
    parser = argparse.ArgumentParser(
        prog="python3 -m sandlark.train",
        description="Trains a policy against the built-ins and itself with an evolution "
                    "strategy; started again with the same command, it carries on from its "
                    "checkpoint.")
    parser.add_argument("--generations", type=int, default=defaults.generations)
    parser.add_argument("--population", type=int, default=defaults.population,
                        help="members per generation, even (default %(default)s)")
    parser.add_argument("--seeds", type=int, default=defaults.seeds,
                        help="matches per member and opponent (default %(default)s)")
    parser.add_argument("--minutes", type=float, default=defaults.minutes,
                        help="simulated minutes per match (default %(default)s)")
    parser.add_argument("--sigma", type=float, default=defaults.sigma)
    parser.add_argument("--learning-rate", type=float, default=defaults.learning_rate)
    parser.add_argument("--weight-decay", type=float, default=defaults.weight_decay)
    parser.add_argument("--opponents", default=",".join(defaults.opponents),
                        help="comma-separated: built-in names, library paths, 'self' "
                             "(default %(default)s)")
    parser.add_argument("--seed", type=int, default=defaults.seed)
    parser.add_argument("--threads", type=int, default=None,
                        help="rollout threads here (default: every core)")
    parser.add_argument("--scheduler", default=None,
                        help="a Dask scheduler's address: each member's matches are a task there")
    parser.add_argument("--run", default=None,
                        help="the run's folder, where the three files below go unless named "
                             "(default runs/seed-SEED: the same command finds its checkpoint)")
    parser.add_argument("--checkpoint", default=None,
                        help="the state after each generation (default RUN/checkpoint.npz)")
    parser.add_argument("--weights", default=None,
                        help="where the trained weights go, in the format of "
                             "data/champion.weights (default RUN/policy.weights)")
    parser.add_argument("--curve", default=None,
                        help="the learning curve, a PNG (default RUN/learning-curve.png)")
    arguments = parser.parse_args(argv)
    # Files of the run go into its own folder; a file elsewhere (a tracked one, say) only when
    # named.
    run = arguments.run or os.path.join("runs", f"seed-{arguments.seed}")
    for name, default in (("checkpoint", "checkpoint.npz"), ("weights", "policy.weights"),
                          ("curve", "learning-curve.png")):
        if getattr(arguments, name) is None:
            setattr(arguments, name, os.path.join(run, default))
            os.makedirs(run, exist_ok=True)
    settings = Settings(arguments.generations, arguments.population, arguments.seeds,
                        arguments.minutes, arguments.sigma, arguments.learning_rate,
                        arguments.weight_decay,
                        tuple(n for n in arguments.opponents.split(",") if n), arguments.seed)
    return arguments, settings


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    arguments, settings = parse_arguments(argv)
    if arguments.threads is not None and arguments.threads < 1:
        print("sandlark.train: --threads must be at least 1", file=sys.stderr)
        return 2
    for output in (arguments.checkpoint, arguments.weights, arguments.curve):
        folder = os.path.dirname(output) or "."
        if not os.path.isdir(folder):
            print(f"sandlark.train: {output}: no folder {folder}", file=sys.stderr)
            return 2
    try:
        state, frames, seconds = train(settings, arguments.checkpoint, arguments.threads,
                                       arguments.scheduler)
        command = "python3 -m sandlark.train " + " ".join(argv)
        write_weights(arguments.weights, state.weights, command.strip())
        plot_curve(state.history, arguments.curve)
    except (ValueError, OSError) as error:
        print(f"sandlark.train: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("sandlark.train: interrupted; the same command carries on from "
              f"{arguments.checkpoint}", file=sys.stderr)
        return 130
    except _sandlark.ControllerForfeit as forfeit:
        # A member's fitness would count the points played until the opponent failed.
        print(f"sandlark.train: {forfeit}; the last checkpoint, {arguments.checkpoint}, is kept",
              file=sys.stderr)
        return 1
    if frames:
        print(f"{frames:,} frames in {seconds:.1f} s: {frames / seconds:,.0f} frames/s")
    print(f"weights: {arguments.weights}; learning curve: {arguments.curve}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
