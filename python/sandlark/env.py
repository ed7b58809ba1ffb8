"""Gymnasium-style environments over Sandlark's match, with Gymnasium's rules.

Gymnasium itself is not needed (it is not in Debian 12); where it is importable the
environments are its subclasses and their spaces its own. The agent plays one side against a
controller (a built-in name, a library path, or a frozen sandlark.Policy), or both sides
against itself, and sees the whole view of each side it plays, mirrored so that its own half is
x > 0: `observation_names` names each entry. It earns +1 on a side for each point that side
wins and -1 for each point it loses.
"""

import dataclasses
import os
import textwrap
import warnings
from dataclasses import dataclass, field

import numpy as np

from . import _sandlark
from .spaces import Box, MultiDiscrete

try:
    import gymnasium as _gymnasium
    _Env = _gymnasium.Env
    _VectorEnv = _gymnasium.vector.VectorEnv
    _ResetNeededBase = _gymnasium.error.ResetNeeded
    _SAME_STEP = _gymnasium.vector.AutoresetMode.SAME_STEP
    _NEXT_STEP = _gymnasium.vector.AutoresetMode.NEXT_STEP
except ImportError:
    _gymnasium = None
except AttributeError:  # before 1.1, which brought the autoreset modes
    warnings.warn(f"Gymnasium {_gymnasium.__version__} is too old for Sandlark (it needs 1.1 or "
                  "later; python/requirements-research.txt pins the version tested): the "
                  "environments are plain classes, not Gymnasium's, and Sandlark-v0 and v1 are "
                  "not registered", stacklevel=2)
    _gymnasium = None
if _gymnasium is None:
    _Env = _VectorEnv = object
    _ResetNeededBase = RuntimeError
    _SAME_STEP = "SameStep"
    _NEXT_STEP = "NextStep"

try:
    import pettingzoo as _pettingzoo
    _ParallelEnv = _pettingzoo.ParallelEnv
except (ImportError, AttributeError):
    _ParallelEnv = object

# A match is served from a 32-bit seed; any non-negative whole number is taken as a seed, and
# played as its remainder modulo 2^32 (so the 128-bit seeds NumPy draws replay too).
SEED_SPACE = 2**32

FRAMES_PER_SECOND = _sandlark.frames_per_second
MIRRORED_HALF = _sandlark.half_court  # metres from the net to the own side wall

# One name per entry of an observation, and its bounds, from the table the C++ code reads. The
# first six are what a controller of the game itself sees (its player and the ball); a version 2
# library sees all of them.
observation_names = tuple(_sandlark.observation_names)
OBSERVATION_LOW = np.array(_sandlark.observation_low, dtype=np.float32)
OBSERVATION_HIGH = np.array(_sandlark.observation_high, dtype=np.float32)
PLAYER_X = observation_names.index("player_x")
BALL_X = observation_names.index("ball_x")
# An action is (jump, where to run) in one of three forms, read in C++. "normalized", the
# default, is the box learning algorithms assume: both numbers in [-1, 1], a jump asked for above
# 0, and -1 to 1 running from the net to the own wall. "metres" is the game's own: a jump above
# 0.5, the target in mirrored metres (0 to 20). "discrete" is two choices, as for a game pad:
# jump or not (1 or 0), and one of ACTION_PLACES places evenly apart from the net (0) to the own
# wall.
ACTION_FORMS = ("normalized", "metres", "discrete")
ACTION_BOUNDS = {"normalized": ([-1.0, -1.0], [1.0, 1.0]),
                 "metres": ([0.0, 0.0], [1.0, MIRRORED_HALF])}
ACTION_PLACES = _sandlark.action_places
EPISODE_FRAMES = 10 * 60 * FRAMES_PER_SECOND  # ten simulated minutes


# The view in two forms: "raw", its numbers as the match has them (metres, m/s, counts,
# frames), and "scaled", each divided by its typical size from the view's table (positions by
# 10 m, speeds by 10 m/s, the clock by ten minutes' frames), entries of about one, as learners
# expect them.
VIEWS = ("raw", "scaled")
VIEW_SCALE = np.array(_sandlark.plain_input_scale, dtype=np.float32)
# The entries a learner may leave out: short training episodes never show the score and clock a
# long match reaches, and a policy that reads them meets values there it never learned on.
SCORE_AND_CLOCK = ("score", "opponent_score", "frame")


def _check_view(view):
    if view not in VIEWS:
        raise ValueError(f"view must be 'raw' or 'scaled', not {view!r}")
    return view


def _check_flag(name, value):
    if not isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name} must be True or False, not {value!r}")
    return bool(value)


# Two entries an environment may add at the view's end: the simple prediction's answer from the
# same view (where it would run: where the ball comes down, just behind it, or its waiting
# place), and that less the player's place. A learner gets the ballistics it would otherwise
# have to learn first; the entries are its own, not the game's, so controllers never see them.
PREDICTION_NAMES = ("prediction_x", "prediction_offset")
PREDICTION_REACH = 25.0  # metres either way: a target farther off is out of the court anyway
PREDICTION_SCALE = np.float32(10)  # as positions are scaled
_PLAYER_REACH = float(OBSERVATION_HIGH[PLAYER_X])


def prediction_target(observations):
    """Where the simple prediction would run from each of raw observations of any batch shape,
    in mirrored metres (as the C++ policies compute it)."""
    rows = np.ascontiguousarray(observations, np.float32).reshape(-1, len(observation_names))
    form = _sandlark.residual_form
    target = _sandlark.residual_features(rows)[:, form["target_feature"]] * form["feature_scale"]
    return target.reshape(np.shape(observations)[:-1])


def prediction_entries(observations):
    """PREDICTION_NAMES's values for raw observations of any batch shape, in metres."""
    target = np.clip(prediction_target(observations), -PREDICTION_REACH, PREDICTION_REACH)
    entries = np.stack([target, target - observations[..., PLAYER_X]], -1)
    return entries.astype(np.float32, copy=False)


class View:
    """What an environment shows of the match's view: its form, "raw" or "scaled", whether the
    score and the clock are in it, and whether the prediction's entries end it. `names` names
    the entries shown, in order."""

    def __init__(self, form="raw", score_and_clock=True, prediction=False):
        self.form = _check_view(form)
        self.score_and_clock = _check_flag("score_and_clock", score_and_clock)
        self.prediction = _check_flag("prediction", prediction)
        self.kept = np.array([i for i, name in enumerate(observation_names)
                              if score_and_clock or name not in SCORE_AND_CLOCK])
        self.names = tuple(observation_names[i] for i in self.kept) + (
            PREDICTION_NAMES if self.prediction else ())
        scaled = form == "scaled"
        self.scale = VIEW_SCALE[self.kept] if scaled else np.float32(1)
        self.prediction_scale = PREDICTION_SCALE if scaled else np.float32(1)

    def space(self, *batch):
        low = OBSERVATION_LOW[self.kept] / self.scale
        high = OBSERVATION_HIGH[self.kept] / self.scale
        if self.prediction:
            reach = np.array([PREDICTION_REACH, PREDICTION_REACH + _PLAYER_REACH], np.float32)
            low = np.concatenate([low, -reach / self.prediction_scale])
            high = np.concatenate([high, reach / self.prediction_scale])
        shape = (*batch, len(self.names))
        return Box(np.broadcast_to(low, shape), np.broadcast_to(high, shape), dtype=np.float32)

    def of(self, observations):
        """The match's observations (an array of any batch shape) as this view shows them."""
        if self.score_and_clock and self.form == "raw" and not self.prediction:
            return observations
        shown = observations[..., self.kept] / self.scale
        if not self.prediction:
            return shown
        added = prediction_entries(observations) / self.prediction_scale
        return np.concatenate([shown, added], axis=-1).astype(np.float32, copy=False)


def observation_space(*batch, view="raw"):
    return View(view).space(*batch)


def approach_potential(views):
    """Minus the player's distance across the court from the ball, in half-courts, while the
    ball is over the own half, and zero while it is over the other: raw views, any batch
    shape, a value each."""
    player_x, ball_x = views[..., PLAYER_X], views[..., BALL_X]
    distance = np.abs(player_x - ball_x) / MIRRORED_HALF
    return np.where(ball_x > 0, -distance, 0.0)


class Approach:
    """The approach reward, a shaping of `weight` for nearing the ball while it is over the own
    half: gamma * potential(next view) - potential(view) at each step (approach_potential; zero
    after the episode's end), gamma the discount learners use by default. A potential's
    difference leaves the best policy as it was (Ng, Harada and Russell, 1999); it only tells
    sooner that being under the ball is what returns it. Every figure is an array of rows, so
    that one environment and a batch compute alike."""

    GAMMA = 0.99

    def __init__(self, weight):
        if (isinstance(weight, (bool, np.bool_)) or not isinstance(weight, (int, float, np.number))
                or not 0 <= weight <= 100):
            raise ValueError(f"approach_reward: a number from 0 to 100, not {weight!r}")
        self.weight = float(weight)

    def reward(self, potential, following, ended):
        """The shaping of steps from `potential` to `following`, none after an end."""
        return self.weight * (self.GAMMA * np.where(ended, 0.0, following) - potential)


def action_space(form, *batch):
    if form == "discrete":
        return MultiDiscrete(np.broadcast_to(np.array([2, ACTION_PLACES]), (*batch, 2)))
    low, high = ACTION_BOUNDS[form]
    return Box(np.broadcast_to(np.array(low, np.float32), (*batch, 2)),
               np.broadcast_to(np.array(high, np.float32), (*batch, 2)), dtype=np.float32)


def _check_action_form(actions):
    if actions not in ACTION_FORMS:
        raise ValueError(f"actions must be 'normalized', 'metres' or 'discrete', not "
                         f"{actions!r}")
    return actions


def _episode_steps(max_frames, frame_skip):
    """The steps an episode lasts at most: Gymnasium's max_episode_steps (None: no limit)."""
    return None if max_frames == 0 else -(-max_frames // frame_skip)


class ResetNeeded(_ResetNeededBase):
    """A step before the first reset() or after the episode ended (Gymnasium's own
    ResetNeeded where Gymnasium is installed)."""


@dataclass
class EnvSpec:
    """What Gymnasium's registry keeps of an environment: how to make it again."""
    id: str
    entry_point: str
    kwargs: dict = field(default_factory=dict)
    max_episode_steps: int = None
    reward_threshold: float = None
    nondeterministic: bool = False


def _check_side(side, allowed=("left", "right")):
    if side not in allowed:
        raise ValueError(f"side must be {' or '.join(repr(s) for s in allowed)}, not {side!r}")
    return side


def _whole(value):
    return isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_))


# The stated ranges, checked before anything is made: a step holds its action for at most ten
# simulated minutes, an episode's limits stay far beyond any run, and a process holds at most
# MOST_MATCHES matches at once (Box2D's own limit on its worlds).
MOST_FRAME_SKIP = _sandlark.most_frame_skip
MOST_POINTS = _sandlark.most_points
MOST_EPISODE_FRAMES = _sandlark.most_episode_frames
MOST_MATCHES = _sandlark.most_matches


def _check_count(name, value, low, most):
    if not _whole(value) or not low <= value <= most:
        raise ValueError(f"{name}: a whole number from {low} to {most}, not {value!r}")
    return int(value)


def _check_limits(max_points, max_frames):
    """The episode's limits as whole numbers (0: no limit)."""
    return (_check_count("max_points", max_points, 0, MOST_POINTS),
            _check_count("max_frames", max_frames, 0, MOST_EPISODE_FRAMES))


def _check_seed(seed, what="reset: seed"):
    if seed is not None and (not _whole(seed) or seed < 0):
        raise ValueError(f"{what} must be a non-negative whole number, or None, not {seed!r}")
    return None if seed is None else int(seed)


def match_seed(seed):
    """The match's 32-bit seed for a seed given to reset()."""
    return seed % SEED_SPACE


def _check_render_mode(render_mode):
    if render_mode not in (None, "rgb_array", "human"):
        raise ValueError("render_mode must be None, 'rgb_array' or 'human', not "
                         f"{render_mode!r}")


def available_threads():
    """What the machine can give: the cores this process may use, less the work already
    running on them (the load average of the last minute), and at least one. On a busy machine
    threads woken at every step wait for cores the others hold, and one thread does better."""
    cores = len(os.sched_getaffinity(0))
    return max(1, min(cores, round(cores - os.getloadavg()[0])))


def _check_threads(threads, matches):
    """By default what the machine can give, and no more threads than matches: a batch on a
    large node does not take cores it cannot use."""
    if threads is None:
        return max(1, min(available_threads(), matches))
    return _check_count("threads", threads, 1, _sandlark.most_jobs)


class _Environment:
    """What every environment here has as Gymnasium's do: its own generator, seeded by
    reset(seed=...), `unwrapped`, close() and use as a context manager."""

    _np_random = None
    _np_random_seed = None
    _closed = False
    _spec = None
    max_episode_steps = None

    @property
    def spec(self):
        """How to make the environment again, with its own episode limit in steps (so
        TimeAwareObservation knows it): Gymnasium's make() gives the registry's spec."""
        return self._spec

    @spec.setter
    def spec(self, spec):
        if spec is not None and spec.max_episode_steps != self.max_episode_steps:
            spec = dataclasses.replace(spec, max_episode_steps=self.max_episode_steps)
        self._spec = spec

    @property
    def np_random(self):
        if self._np_random is None:
            self._seed_generator(None)
        return self._np_random

    @np_random.setter
    def np_random(self, generator):
        self._np_random = generator

    @property
    def np_random_seed(self):
        """The seed of np_random, as Gymnasium keeps it: the one reset(seed=...) gave, or the
        one drawn when np_random was first needed without one. Reading it changes nothing."""
        if self._np_random is None:
            self._seed_generator(None)
        return self._np_random_seed

    def _seed_generator(self, seed):
        if seed is None:
            seed = int(np.random.SeedSequence().entropy)
        self._np_random_seed = seed
        self._np_random = np.random.default_rng(seed)

    @property
    def unwrapped(self):
        return self

    def close(self, **kwargs):
        self._closed = True

    def _check_open(self, what):
        if self._closed:
            raise RuntimeError(f"{what}: the environment is closed")

    # Pickled and copied by their settings and the state of their seeds: a copy holds no match
    # under way (a copy made in mid-episode too) and starts its episodes afresh with reset(),
    # as an environment made again with the same settings would.
    def __reduce__(self):
        return (_remade, (type(self), self._settings, self.__getstate__()))

    def __getstate__(self):
        generator = None if self._np_random is None else self._np_random.bit_generator.state
        return {"np_random": generator, "np_random_seed": self._np_random_seed}

    def __setstate__(self, state):
        if state["np_random"] is not None:
            self._np_random = np.random.default_rng()
            self._np_random.bit_generator.state = state["np_random"]
            self._np_random_seed = state["np_random_seed"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _episode_seed(environment, seed):
    """The one rule of every form for an episode's seed: reset(seed=s) plays seed s and seeds
    the environment's generator with it; a reset without a seed plays a seed drawn from that
    generator (seeded from the system's entropy if it never was). So a vector environment's
    environment i, reset with s + i, plays the episodes a single environment reset so plays."""
    if seed is not None:
        environment._seed_generator(seed)
        return seed
    return int(environment.np_random.integers(SEED_SPACE))


def _remade(cls, settings, state):
    made = cls(**settings)
    made.__setstate__(state)
    return made


class _Episodes(_Environment):
    """The order Gymnasium keeps: reset() first, and again once the episode has ended."""

    def __init__(self, max_points, max_frames, frame_skip, actions, render_mode):
        _check_render_mode(render_mode)
        self.max_points, self.max_frames = _check_limits(max_points, max_frames)
        self.frame_skip = _check_count("frame_skip", frame_skip, 1, MOST_FRAME_SKIP)
        self.actions = _check_action_form(actions)
        self.render_mode = render_mode
        self.max_episode_steps = _episode_steps(self.max_frames, self.frame_skip)
        self._live = False

    def _make_episode(self, opponent, side):
        self._episode = _sandlark.Episode(opponent, side, self.max_points, self.max_frames,
                                          self.frame_skip, self.actions,
                                          self.render_mode == "rgb_array",
                                          self.render_mode == "human")
        if self.render_mode == "human":
            _warn_once_if_no_display()

    def close(self, **kwargs):
        if not self._closed and self.render_mode == "human":
            self._episode.hide()  # the watched window goes with the environment
        super().close(**kwargs)
        self._episode = None  # its match goes: a process holds at most 128 at once

    def _start(self, seed):
        self._check_open("reset")
        self._live = True
        return _episode_seed(self, _check_seed(seed))

    def _play(self, actions):
        """One step with an action for each side played: observations, rewards, terminated,
        truncated and the info every form gives."""
        self._check_open("step")
        if not self._live:
            raise ResetNeeded("step: the episode has not started or has ended; call reset()")
        try:
            observations, rewards, terminated, truncated = self._episode.step(actions)
        except KeyboardInterrupt:
            self._live = False  # stopped amid its frames: the episode starts again at reset()
            raise
        self._live = not (terminated or truncated)
        info = {"score": self._episode.score, "frame": self._episode.frame,
                "events": self._episode.events()}
        _shown(self)
        return observations, rewards, terminated, truncated, info

    def render(self):
        """Gymnasium's rule: rgb_array gives the frame; human has drawn it at every step and
        reset already (in the game's window, at 60 frames a second)."""
        if self.render_mode == "rgb_array":
            self._check_open("render")
            return self._episode.render()
        return None


_no_display_said = False


def _warn_once_if_no_display():
    """As Gymnasium's own environments do where no display answers: the match is drawn off
    screen, and the process is told once that no window can be shown."""
    global _no_display_said
    if _no_display_said or _sandlark.display_reachable():
        return
    _no_display_said = True
    warnings.warn("render_mode='human': no display could be reached (is DISPLAY set and its X "
                  "server running?), so no window can be shown; frames are drawn off screen",
                  stacklevel=4)


def _shown(environment):
    if environment.render_mode == "human":
        environment._episode.show()


def _observation_table():
    """The view's entries as the docstrings list them, from the one table in C++: each with
    its bounds and meaning, then why the bounds are those."""
    rows = [f"    {i:>2}  {name:<22} {low:>6.0f} {high:>9.0f}  {meaning}"
            for i, (name, low, high, meaning) in enumerate(zip(
                observation_names, OBSERVATION_LOW, OBSERVATION_HIGH,
                _sandlark.observation_meanings))]
    reasons = {}
    for name, reason in zip(observation_names, _sandlark.observation_bound_reasons):
        reasons.setdefault(reason, []).append(name)
    why = [textwrap.fill(f"{reason}: {', '.join(names)}", 92, initial_indent="    ",
                         subsequent_indent="      ") for reason, names in reasons.items()]
    return "\n".join([f"    {'':>2}  {'name':<22} {'low':>6} {'high':>9}  meaning", *rows, "",
                      "    The bounds:", *why])


def _view_history():
    lines = []
    for version in sorted(set(_sandlark.observation_since)):
        names = [n for n, since in zip(observation_names, _sandlark.observation_since)
                 if since == version]
        lines.append(textwrap.fill(f"view {version}: {', '.join(names)}", 92,
                                   initial_indent="    ", subsequent_indent="      "))
    return "\n".join(lines)


class SandlarkEnv(_Episodes, _Env):
    """One match of beach volleyball, the agent's player against a controller.

    ## Description

    Two players on a sand court, a net between them, a ball: a side scores when the ball lands
    in the other half or the other side touches it a fourth time. The agent plays one side
    (``side``, "right" by default) against ``opponent``: a built-in controller's name
    (%(built_ins)s), a controller library's path, or a frozen ``sandlark.Policy``.

    ## Action Space

    ``Box(-1, 1, (2,), float32)``: (jump, where to run). A jump is asked for above 0; -1 to 1
    runs from the net to the own side wall. With ``actions="metres"``, the game's own form:
    ``Box([0, 0], [1, 20])``, a jump above 0.5 and the target in metres from the net. With
    ``actions="discrete"``, two choices: ``MultiDiscrete([2, %(places)d])``, jump or not (1 or
    0), and one of %(places)d places %(spacing)g m apart, from the net (0) to the own wall
    (%(last)d).

    ## Observation Space

    ``Box(low, high, (%(size)d,), float32)``, the whole match as the agent's side sees it,
    mirrored so that its own half is x > 0 whichever side it plays; ``observation_names`` names
    the entries, and the bounds hold every value the match can give:

%(table)s

    ## Rewards

    +1 for each point the agent's side wins, -1 for each it loses, summed over the step's
    frames. ``info["events"]`` lists the touches, landings and points the step saw, for
    shaped rewards. With ``approach_reward=w``, each step adds w * (0.99 * potential(next
    view) - potential(view)), the potential minus the player's distance across the court from
    the ball, in half-courts, while the ball is over the own half (zero while it is over the
    other, and after the episode's end): nearing the ball pays at once, and a potential's
    difference leaves the best policy as it was.

    ## Starting State

    A new match at each ``reset()``: the score 0 : 0, the players at their places and the
    first ball served, its randomness drawn from the episode's seed. Any non-negative whole
    number is a seed, and a seed replays its episode exactly.

    ## Episode End

    Terminated once ``max_points`` points were played (5 by default), truncated after
    ``max_frames`` frames (ten simulated minutes, %(episode)d frames, by default); 0 means no
    limit. Gymnasium's registry gives the frame limit in steps as ``max_episode_steps``.

    ## Arguments

    opponent      a built-in's name, a library's path or a Policy ("simple_prediction")
    side          "right" or "left", the side the agent plays ("right")
    max_points    0 to %(most_points)d, points before the episode terminates (5; 0: none)
    max_frames    0 to 10^12, frames before it is truncated (%(episode)d; 0: none)
    frame_skip    1 to %(most_skip)d, frames each action is held for (1)
    actions       "normalized", "metres" or "discrete", the action's form ("normalized")
    render_mode   None, "rgb_array" (the game's frame) or "human" (its window)
    view          "raw" (the match's own numbers) or "scaled" (each divided by its typical
                  size: positions by 10 m, speeds by 10 m/s, the clock by 36000) ("raw")
    score_and_clock  whether the view holds score, opponent_score and frame (True);
                  ``observation_names`` names the entries it holds
    approach_reward  0 to 100, the weight of the approach reward (0: none)
    prediction    whether the view ends with prediction_x, where the simple prediction would
                  run from the same view (where the ball comes down, just behind it, or its
                  waiting place; within 25 m of the net either way), and prediction_offset,
                  that less the player's x (False)

    ``info`` holds ``score`` in court order (the left side's points first, whichever side the
    agent plays; the observation's ``score`` is the agent's own first), ``frame``, ``events``
    and, at reset, ``seed``.

    ## Version History

    Sandlark-v2: Sandlark-v1 with actions "discrete" and prediction True
    (``sandlark.env.V2_SETTINGS``).

    Sandlark-v1: defaults chosen for a standard trainer as it comes: opponent
    "dummy_shooter", frame_skip 4, view "scaled", score_and_clock False, approach_reward 1
    (``sandlark.env.V1_SETTINGS``; any argument given to ``make`` still takes its place).

    Sandlark-v0: the environment with the defaults listed under Arguments. The view grows by
    entries added at its end (weights learned on an older view still play):

%(history)s
    """

    metadata = {"render_modes": ["rgb_array", "human"], "render_fps": FRAMES_PER_SECOND}

    def __init__(self, opponent="simple_prediction", side="right", max_points=5,
                 max_frames=EPISODE_FRAMES, frame_skip=1, actions="normalized", render_mode=None,
                 view="raw", score_and_clock=True, approach_reward=0.0, prediction=False):
        super().__init__(max_points, max_frames, frame_skip, actions, render_mode)
        self._view = View(view, score_and_clock, prediction)
        self.view, self.observation_names = self._view.form, self._view.names
        self._approach = Approach(approach_reward)
        self.observation_space = self._view.space()
        self.action_space = action_space(self.actions)
        self._settings = dict(opponent=opponent, side=side, max_points=self.max_points,
                              max_frames=self.max_frames, frame_skip=self.frame_skip,
                              actions=self.actions, render_mode=render_mode, view=self.view,
                              score_and_clock=self._view.score_and_clock,
                              approach_reward=self._approach.weight,
                              prediction=self._view.prediction)
        if _gymnasium is None:
            # Gymnasium's make() gives its own spec; without Gymnasium, what it would keep.
            self.spec = EnvSpec("Sandlark-v0", "sandlark.env:SandlarkEnv", dict(self._settings))
        self._make_episode(opponent, _check_side(side))

    def reset(self, seed=None, options=None):
        seed = self._start(seed)
        observation = self._episode.reset(match_seed(seed))[0]
        self._potential = approach_potential(observation[None])
        _shown(self)
        return self._view.of(observation), {"seed": seed, "score": self._episode.score}

    def step(self, action):
        observations, rewards, terminated, truncated, info = self._play([action])
        reward = float(rewards[0])
        if self._approach.weight:
            following = approach_potential(observations[:1])
            reward += float(self._approach.reward(self._potential, following,
                                                  np.array([terminated or truncated]))[0])
            self._potential = following
        return self._view.of(observations[0]), reward, terminated, truncated, info


class SandlarkParallelEnv(_Episodes, _ParallelEnv):
    """Self-play in PettingZoo's parallel form: the agents "left" and "right" act at once, with
    dicts in and out, each seeing its own mirrored view. Once the episode ends `agents` is
    empty until reset(). PettingZoo's AEC form is pettingzoo.utils.parallel_to_aec(env)."""

    metadata = {"name": "sandlark_v0", "render_modes": ["rgb_array", "human"],
                "render_fps": FRAMES_PER_SECOND, "is_parallelizable": True}

    def __init__(self, max_points=5, max_frames=EPISODE_FRAMES, frame_skip=1,
                 actions="normalized", render_mode=None):
        super().__init__(max_points, max_frames, frame_skip, actions, render_mode)
        self._settings = dict(max_points=self.max_points, max_frames=self.max_frames,
                              frame_skip=self.frame_skip, actions=self.actions,
                              render_mode=render_mode)
        # A list, as `agents` is: wrappers such as SuperSuit's compare the two.
        self.possible_agents = ["left", "right"]
        self.agents = []
        self.state_space = observation_space()
        self.observation_spaces = {agent: observation_space() for agent in self.possible_agents}
        self.action_spaces = {agent: action_space(self.actions) for agent in self.possible_agents}
        self._make_episode(None, "both")

    def observation_space(self, agent):
        return self.observation_spaces[agent]

    def action_space(self, agent):
        return self.action_spaces[agent]

    @property
    def num_agents(self):
        return len(self.agents)

    @property
    def max_num_agents(self):
        return len(self.possible_agents)

    def reset(self, seed=None, options=None):
        seed = self._start(seed)
        observations = self._episode.reset(match_seed(seed))
        _shown(self)
        self.agents = list(self.possible_agents)
        info = {"seed": seed, "score": self._episode.score}
        return (dict(zip(self.possible_agents, observations)),
                {agent: dict(info) for agent in self.possible_agents})

    def step(self, actions):
        if set(actions) != set(self.possible_agents):
            self._check_open("step")
            raise ValueError(f"step: one action for each of {list(self.possible_agents)}, "
                             f"not for {sorted(actions)}")
        observations, rewards, terminated, truncated, info = self._play(
            [actions[agent] for agent in self.possible_agents])
        if not self._live:
            self.agents = []
        agents = self.possible_agents
        return (dict(zip(agents, observations)),
                {agent: float(r) for agent, r in zip(agents, rewards)},
                {agent: terminated for agent in agents}, {agent: truncated for agent in agents},
                {agent: dict(info) for agent in agents})

    def state(self):
        """The whole match as the left side sees it: both players, the ball, the score."""
        self._check_open("state")
        return self._episode.observations()[0]


class _Generators:
    """The generators of a vector environment's environments, one each, as a single
    environment has its own."""

    def __init__(self):
        self._np_random = None
        self._np_random_seed = None

    _seed_generator = _Environment._seed_generator
    np_random = _Environment.np_random


def _autoreset_mode(mode):
    name = str(mode).lower().removeprefix("autoresetmode.")
    if name not in ("next_step", "same_step"):
        raise ValueError(f"autoreset_mode must be 'next_step' or 'same_step', not {mode!r}")
    return name


class SandlarkVectorEnv(_Environment, _VectorEnv):
    """num_envs matches stepped together in C++ on a pool of threads, with NumPy arrays in and
    out. `opponent` is one for every environment or a list with one each. reset(seed=s) plays
    environment i's episode with seed s + i, or seed[i] given a list; each environment's later
    episodes are served as a single environment's are (seeds drawn from its own generator), so
    the batch plays what single environments stepped one by one play. options={"reset_mask":
    mask} resets the chosen ones only. An episode that ends starts again, by default at the next
    step (Gymnasium's NEXT_STEP: that step ignores its action and gives the first observation,
    reward 0); with autoreset_mode="same_step" in the same step, its last observation and info
    in info["final_obs"] and info["final_info"] (marked by "_final_obs" and "_final_info"). The
    per-step info has the single form's keys, an array each with its "_" mask, as
    SyncVectorEnv gives them. render_mode="rgb_array" makes render() give every match's frame."""

    metadata = {"render_modes": ["rgb_array"], "render_fps": FRAMES_PER_SECOND}

    def __init__(self, num_envs, opponent="simple_prediction", side="right", max_points=5,
                 max_frames=EPISODE_FRAMES, frame_skip=1, actions="normalized", threads=None,
                 autoreset_mode="next_step", render_mode=None, view="raw", score_and_clock=True,
                 approach_reward=0.0, prediction=False):
        self._set_up(num_envs, opponent, side, max_points, max_frames, frame_skip, actions,
                     threads, autoreset_mode, render_mode, View(view, score_and_clock, prediction),
                     Approach(approach_reward))
        self._settings = dict(num_envs=num_envs, opponent=opponent, side=side,
                              max_points=max_points, max_frames=max_frames, frame_skip=frame_skip,
                              actions=actions, threads=threads, autoreset_mode=autoreset_mode,
                              render_mode=render_mode, view=view,
                              score_and_clock=score_and_clock, approach_reward=approach_reward,
                              prediction=prediction)

    def _set_up(self, matches, opponent, side, max_points, max_frames, frame_skip, actions,
                threads, autoreset_mode, render_mode, view=View(), approach=Approach(0)):
        matches = _check_count("num_envs", matches, 1, MOST_MATCHES)
        max_points, max_frames = _check_limits(max_points, max_frames)
        frame_skip = _check_count("frame_skip", frame_skip, 1, MOST_FRAME_SKIP)
        self.actions = _check_action_form(actions)
        if render_mode not in (None, "rgb_array"):
            raise ValueError(f"render_mode must be None or 'rgb_array', not {render_mode!r}")
        self._same_step = _autoreset_mode(autoreset_mode) == "same_step"
        self.render_mode = render_mode
        self.metadata = dict(self.metadata,
                             autoreset_mode=_SAME_STEP if self._same_step else _NEXT_STEP)
        self.max_episode_steps = _episode_steps(max_frames, frame_skip)
        self._sides = 2 if side == "both" else 1
        self.num_envs = matches * self._sides
        self._view, self._approach = view, approach
        self.view, self.observation_names = view.form, view.names
        self.single_observation_space = view.space()
        self.single_action_space = action_space(self.actions)
        self.observation_space = view.space(self.num_envs)
        self.action_space = action_space(self.actions, self.num_envs)
        self._matches = matches
        self._batch = _sandlark.EpisodeBatch(matches, opponent, side, max_points, max_frames,
                                             frame_skip, self.actions, 0,
                                             _check_threads(threads, matches),
                                             render_mode == "rgb_array")
        self._started = np.zeros(matches, dtype=bool)
        self._ended = np.zeros(matches, dtype=bool)
        self._potentials = np.zeros(self.num_envs, np.float32)
        self._generators = [_Generators() for _ in range(matches)]

    def _sided(self, per_side):
        """An array by match, then side played, as one row per environment."""
        return per_side.reshape(self.num_envs, *per_side.shape[2:])

    def _each(self, per_match):
        """An array by match as one row per environment (a self-play match's two alike)."""
        return per_match if self._sides == 1 else np.repeat(per_match, 2, axis=0)

    def _seeds(self, seed, chosen):
        """Each match's seed for a reset of the chosen ones, by the one rule of every form."""
        if seed is None or np.ndim(seed) == 0:
            seed = _check_seed(seed)
            if seed is not None:
                self._seed_generator(seed)
            given = [None if seed is None else seed + i for i in range(self._matches)]
        else:
            if len(seed) != self._matches:
                raise ValueError(f"reset: one seed per match, {self._matches}, not {len(seed)}")
            given = [_check_seed(s) for s in seed]
        return np.array([_episode_seed(self._generators[i], given[i]) % SEED_SPACE if chosen[i]
                         else 0 for i in range(self._matches)], dtype=np.int64)

    def _info(self, stepped, scored=None):
        """Every match's score and, for those that `stepped` (not those just reset), its frame,
        as SyncVectorEnv gathers the single form's infos."""
        scored = stepped if scored is None else scored
        scores, frames = self._batch.scores_and_frames()
        return {"score": self._each(scores.astype(np.int64)), "_score": self._each(scored),
                "frame": self._each(frames), "_frame": self._each(stepped)}

    def _restart(self, chosen, seeds):
        """Starts the chosen matches' episodes: every match's raw observations."""
        observations = self._batch.reset(seeds.tolist(), chosen.tolist())
        self._started |= chosen
        self._ended &= ~chosen
        rows = self._each(chosen)
        self._potentials[rows] = approach_potential(self._sided(observations))[rows]
        return observations

    def reset(self, seed=None, options=None):
        self._check_open("reset")
        options = options or {}
        chosen = np.asarray(options.get("reset_mask", np.ones(self.num_envs, dtype=bool)))
        if chosen.shape != (self.num_envs,) or chosen.dtype != np.bool_:
            raise ValueError(f"reset: reset_mask must be {self.num_envs} booleans")
        if self._sides == 2:
            if np.any(chosen[0::2] != chosen[1::2]):
                raise ValueError("reset: a match's two sides reset together")
            chosen = chosen[0::2]
        seeds = self._seeds(seed, chosen)
        observations = self._restart(chosen, seeds)
        scores, _ = self._batch.scores_and_frames()
        info = {"seed": self._each(seeds), "_seed": self._each(chosen),
                "score": self._each(scores.astype(np.int64)), "_score": self._each(chosen)}
        return self._view.of(self._sided(observations)), info

    def step(self, actions):
        self._check_open("step")
        if not self._started.all():
            raise ResetNeeded("step: reset() every environment first")
        actions = np.asarray(actions, dtype=np.float32)
        if actions.shape != self.action_space.shape:
            raise ValueError(f"step: actions must have shape {self.action_space.shape} "
                             f"(jump, target_x for each), not {actions.shape}")
        restarting = self._ended.copy()  # NEXT_STEP: the ones that ended at the last step
        try:
            observations, rewards, terminated, truncated = self._batch.step(
                actions.reshape(self._matches, self._sides, 2), ~restarting)
        except KeyboardInterrupt:
            self._started[:] = False  # stopped amid their frames: they start again at reset()
            raise
        ended = terminated | truncated
        rewards = self._sided(rewards).astype(np.float64)
        if self._approach.weight:
            stepped = ~self._each(restarting)  # a restarting row's step ignores its action
            following = approach_potential(self._sided(observations))
            shaped = self._approach.reward(self._potentials, following, self._each(ended))
            rewards[stepped] += shaped[stepped]
            self._potentials[stepped] = following[stepped]
        events = np.empty(self._matches, dtype=object)
        for i, step_events in enumerate(self._batch.events()):  # before any episode restarts
            events[i] = step_events
        final = {}
        if self._same_step and ended.any():
            final_obs = np.full(self.num_envs, None, dtype=object)
            for row in np.flatnonzero(self._each(ended)):
                final_obs[row] = np.array(self._view.of(self._sided(observations)[row]))
            final = {"final_obs": final_obs, "_final_obs": self._each(ended),
                     "final_info": {**self._info(ended), "events": self._each(events),
                                    "_events": self._each(ended)},
                     "_final_info": self._each(ended)}
            restarting = ended
        else:
            self._ended = ended
        if restarting.any():
            seeds = self._seeds(None, restarting)
            observations = self._restart(restarting, seeds)
        info = self._info(~restarting, np.ones(self._matches, dtype=bool))
        info.update(events=self._each(events), _events=self._each(~restarting))
        if restarting.any():
            info.update(seed=self._each(seeds), _seed=self._each(restarting))
        info.update(final)
        return (self._view.of(self._sided(observations)), rewards, self._each(terminated),
                self._each(truncated), info)

    def close(self, **kwargs):
        super().close(**kwargs)
        self._batch = None  # its matches go: a process holds at most 128 at once

    def render(self):
        """Every match's frame, as SyncVectorEnv's render() gives them (a tuple); None without
        render_mode="rgb_array"."""
        if self.render_mode != "rgb_array":
            return None
        self._check_open("render")
        return tuple(self._batch.render(i) for i in range(self._matches)
                     for _ in range(self._sides))


class SandlarkSelfPlayVectorEnv(SandlarkVectorEnv):
    """A batch of self-play matches as multi-agent trainers flatten them: num_envs agents, an
    even number, rows 2i and 2i + 1 the left and the right side of match i, each seeing its own
    mirrored view; both rows of a match end and reset together."""

    def __init__(self, num_envs, max_points=5, max_frames=EPISODE_FRAMES, frame_skip=1,
                 actions="normalized", threads=None, autoreset_mode="next_step",
                 render_mode=None):
        agents = _check_count("num_envs", num_envs, 2, 2 * MOST_MATCHES)
        if agents % 2:
            raise ValueError(f"num_envs: two agents a match, an even number, not {num_envs}")
        self._set_up(agents // 2, None, "both", max_points, max_frames, frame_skip, actions,
                     threads, autoreset_mode, render_mode)
        self._settings = dict(num_envs=num_envs, max_points=max_points, max_frames=max_frames,
                              frame_skip=frame_skip, actions=actions, threads=threads,
                              autoreset_mode=autoreset_mode, render_mode=render_mode)


SandlarkEnv.__doc__ = SandlarkEnv.__doc__ % dict(
    built_ins=", ".join(_sandlark.built_in_controllers()), size=len(observation_names),
    table=_observation_table(), episode=EPISODE_FRAMES, most_points=MOST_POINTS,
    most_skip=MOST_FRAME_SKIP, history=_view_history(), places=ACTION_PLACES,
    last=ACTION_PLACES - 1, spacing=MIRRORED_HALF / (ACTION_PLACES - 1))


def _self_play_single(**settings):
    raise ValueError("SandlarkSelfPlay-v0 is a batch of both sides: use gymnasium.make_vec("
                     "'SandlarkSelfPlay-v0', num_envs=...) (vectorization_mode "
                     "'vector_entry_point'), or sandlark.SandlarkParallelEnv for one match")


# What Sandlark-v1 means: defaults chosen for a standard trainer as it comes. An opponent
# a new policy scores on, each action held 4 frames (a point's rally within the horizon of a
# discount of 0.99, and jumps still timed within a fifteenth of a second), entries of about one,
# no score or clock that short episodes never show as a long match does, and the approach
# reward. Sandlark-v0 keeps the class's own defaults, as results were stored on them.
V1_SETTINGS = dict(opponent="dummy_shooter", frame_skip=4, view="scaled",
                   score_and_clock=False, approach_reward=1.0)
# Sandlark-v2: the same with the discrete actions, jump or not and one of nine places, which a
# standard trainer's categorical draws explore and settle on better than a Gaussian over a box,
# and the prediction's entries in the view, the ballistics a new policy would learn first.
V2_SETTINGS = dict(V1_SETTINGS, actions="discrete", prediction=True)

# Gymnasium's registry knows the environments by id where Gymnasium is installed:
# gymnasium.make("Sandlark-v2"), gymnasium.make_vec("Sandlark-v2", num_envs=8). Each episode
# ends within its own limit, which its spec gives as max_episode_steps.
if _gymnasium is not None:
    _gymnasium.register("Sandlark-v0", entry_point="sandlark.env:SandlarkEnv",
                        vector_entry_point="sandlark.env:SandlarkVectorEnv")
    _gymnasium.register("Sandlark-v1", entry_point="sandlark.env:SandlarkEnv",
                        vector_entry_point="sandlark.env:SandlarkVectorEnv",
                        kwargs=V1_SETTINGS)
    _gymnasium.register("Sandlark-v2", entry_point="sandlark.env:SandlarkEnv",
                        vector_entry_point="sandlark.env:SandlarkVectorEnv",
                        kwargs=V2_SETTINGS)
    _gymnasium.register("SandlarkSelfPlay-v0", entry_point="sandlark.env:_self_play_single",
                        vector_entry_point="sandlark.env:SandlarkSelfPlayVectorEnv")
