"""Gymnasium-style environments over Sandlark's match, with Gymnasium's rules.

Gymnasium itself is not needed (it is not in Debian 12); where it is importable the
environments are its subclasses and their spaces its own. The agent plays one side against a
controller (a built-in name, a library path, or a frozen sandlark.Policy), or both sides
against itself, and sees the whole view of each side it plays, mirrored so that its own half is
x > 0: `observation_names` names each entry. It earns +1 on a side for each point that side
wins and -1 for each point it loses.
"""

import os
from dataclasses import dataclass, field

import numpy as np

from . import _sandlark
from .spaces import Box

try:
    import gymnasium as _gymnasium
    _Env = _gymnasium.Env
    _VectorEnv = _gymnasium.vector.VectorEnv
    _ResetNeededBase = _gymnasium.error.ResetNeeded
    _SAME_STEP = _gymnasium.vector.AutoresetMode.SAME_STEP
    _NEXT_STEP = _gymnasium.vector.AutoresetMode.NEXT_STEP
except (ImportError, AttributeError):
    _gymnasium = None
    _Env = _VectorEnv = object
    _ResetNeededBase = RuntimeError
    _SAME_STEP = "SameStep"
    _NEXT_STEP = "NextStep"

try:
    import pettingzoo as _pettingzoo
    _ParallelEnv = _pettingzoo.ParallelEnv
except (ImportError, AttributeError):
    _ParallelEnv = object

MAX_SEED = 2**32 - 1

FRAMES_PER_SECOND = _sandlark.frames_per_second
MIRRORED_HALF = _sandlark.half_court  # metres from the net to the own side wall

# One name per entry of an observation, and its bounds, from the table the C++ code reads. The
# first six are what a controller of the game itself sees (its player and the ball); a version 2
# library sees all of them.
observation_names = tuple(_sandlark.observation_names)
OBSERVATION_LOW = np.array(_sandlark.observation_low, dtype=np.float32)
OBSERVATION_HIGH = np.array(_sandlark.observation_high, dtype=np.float32)
# Jump (asked for above 0.5) and where to run, in mirrored metres.
ACTION_LOW = np.array([0.0, 0.0], dtype=np.float32)
ACTION_HIGH = np.array([1.0, MIRRORED_HALF], dtype=np.float32)


def observation_space(*batch):
    return Box(np.broadcast_to(OBSERVATION_LOW, (*batch, len(observation_names))),
               np.broadcast_to(OBSERVATION_HIGH, (*batch, len(observation_names))),
               dtype=np.float32)


def action_space(*batch):
    return Box(np.broadcast_to(ACTION_LOW, (*batch, 2)), np.broadcast_to(ACTION_HIGH, (*batch, 2)),
               dtype=np.float32)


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


def _check_count(name, value, low):
    if not _whole(value) or value < low:
        raise ValueError(f"{name}: a whole number >= {low}, not {value!r}")
    return int(value)


def _check_limits(max_points, max_frames):
    """The episode's limits as whole numbers (0: no limit)."""
    return _check_count("max_points", max_points, 0), _check_count("max_frames", max_frames, 0)


def _check_seed(seed, what="reset: seed"):
    if seed is not None and (not _whole(seed) or not 0 <= seed <= MAX_SEED):
        raise ValueError(f"{what} must be a whole number from 0 to {MAX_SEED}, or None, "
                         f"not {seed!r}")
    return None if seed is None else int(seed)


def _check_render_mode(render_mode):
    if render_mode not in (None, "rgb_array", "human"):
        raise ValueError("render_mode must be None, 'rgb_array' or 'human', not "
                         f"{render_mode!r}")


def _check_threads(threads):
    if threads is None:
        return os.cpu_count() or 1
    return _check_count("threads", threads, 1)


class _Environment:
    """What every environment here has as Gymnasium's do: its own generator, seeded by
    reset(seed=...), `unwrapped`, close() and use as a context manager."""

    _np_random = None
    _np_random_seed = None
    _closed = False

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

    # Pickled and copied by their settings and the state of their seeds: a copy starts its
    # episodes afresh with reset(), as an environment made again with the same settings would.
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
    return int(environment.np_random.integers(MAX_SEED + 1))


def _remade(cls, settings, state):
    made = cls(**settings)
    made.__setstate__(state)
    return made


class _Episodes(_Environment):
    """The order Gymnasium keeps: reset() first, and again once the episode has ended."""

    def __init__(self):
        self._live = False

    def close(self, **kwargs):
        if not self._closed and getattr(self, "render_mode", None) == "human":
            self._episode.hide()  # the watched window goes with the environment
        super().close(**kwargs)

    def _start(self, seed):
        self._check_open("reset")
        self._live = True
        return _episode_seed(self, _check_seed(seed))

    def _check_live(self):
        self._check_open("step")
        if not self._live:
            raise ResetNeeded("step: the episode has not started or has ended; call reset()")


class SandlarkEnv(_Episodes, _Env):
    """One match; an episode ends after max_points points (terminated) or max_frames frames
    (truncated). A limit of 0 means none."""

    metadata = {"render_modes": ["rgb_array", "human"], "render_fps": FRAMES_PER_SECOND}

    def __init__(self, opponent="simple_prediction", side="right", max_points=5,
                 max_frames=10 * 60 * FRAMES_PER_SECOND, render_mode=None):
        super().__init__()
        _check_render_mode(render_mode)
        max_points, max_frames = _check_limits(max_points, max_frames)
        self.render_mode = render_mode
        self.observation_space = observation_space()
        self.action_space = action_space()
        self._settings = dict(opponent=opponent, side=side, max_points=max_points,
                              max_frames=max_frames, render_mode=render_mode)
        if _gymnasium is None:
            # Gymnasium's make() gives its own spec; without Gymnasium, what it would keep.
            self.spec = EnvSpec("Sandlark-v0", "sandlark.env:SandlarkEnv", dict(self._settings))
        self._episode = _sandlark.Episode(opponent, _check_side(side), max_points, max_frames,
                                          render_mode == "rgb_array", render_mode == "human")

    def reset(self, seed=None, options=None):
        seed = self._start(seed)
        observation = self._episode.reset(seed)[0]
        _shown(self)
        return observation, {"seed": seed, "score": self._episode.score}

    def step(self, action):
        self._check_live()
        observations, rewards, terminated, truncated = self._episode.step([action])
        self._live = not (terminated or truncated)
        info = {"score": self._episode.score, "frame": self._episode.frame,
                "events": self._episode.events()}
        _shown(self)
        return observations[0], float(rewards[0]), terminated, truncated, info

    def render(self):
        return _render(self)


def _render(environment):
    """Gymnasium's rule: rgb_array gives the frame; human has drawn it at every step and reset
    already (in the game's window, at 60 frames a second)."""
    if environment.render_mode == "rgb_array":
        return environment._episode.render()
    return None


def _shown(environment):
    if environment.render_mode == "human":
        environment._episode.show()


class SandlarkParallelEnv(_Episodes, _ParallelEnv):
    """Self-play in PettingZoo's parallel form: the agents "left" and "right" act at once, with
    dicts in and out, each seeing its own mirrored view. Once the episode ends `agents` is
    empty until reset()."""

    metadata = {"name": "sandlark_v0", "render_modes": ["rgb_array", "human"],
                "render_fps": FRAMES_PER_SECOND, "is_parallelizable": True}
    possible_agents = ("left", "right")

    def __init__(self, max_points=5, max_frames=10 * 60 * FRAMES_PER_SECOND, render_mode=None):
        super().__init__()
        _check_render_mode(render_mode)
        max_points, max_frames = _check_limits(max_points, max_frames)
        self._settings = dict(max_points=max_points, max_frames=max_frames,
                              render_mode=render_mode)
        self.render_mode = render_mode
        self.agents = []
        self.state_space = observation_space()
        self.observation_spaces = {agent: observation_space() for agent in self.possible_agents}
        self.action_spaces = {agent: action_space() for agent in self.possible_agents}
        self._episode = _sandlark.Episode(None, "both", max_points, max_frames,
                                          render_mode == "rgb_array", render_mode == "human")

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
        observations = self._episode.reset(seed)
        _shown(self)
        self.agents = list(self.possible_agents)
        info = {"seed": seed, "score": self._episode.score}
        return (dict(zip(self.possible_agents, observations)),
                {agent: dict(info) for agent in self.possible_agents})

    def step(self, actions):
        self._check_live()
        if set(actions) != set(self.possible_agents):
            raise ValueError(f"step: one action for each of {list(self.possible_agents)}, "
                             f"not for {sorted(actions)}")
        observations, rewards, terminated, truncated = self._episode.step(
            [actions[agent] for agent in self.possible_agents])
        self._live = not (terminated or truncated)
        if not self._live:
            self.agents = []
        info = {"score": self._episode.score, "frame": self._episode.frame,
                "events": self._episode.events()}
        _shown(self)
        agents = self.possible_agents
        return (dict(zip(agents, observations)),
                {agent: float(r) for agent, r in zip(agents, rewards)},
                {agent: terminated for agent in agents}, {agent: truncated for agent in agents},
                {agent: dict(info) for agent in agents})

    def state(self):
        """The whole match as the left side sees it: both players, the ball, the score."""
        return self._episode.observations()[0]

    def render(self):
        return _render(self)


class _Generators:
    """The generators of a vector environment's environments, one each, as a single
    environment has its own."""

    def __init__(self):
        self._np_random = None
        self._np_random_seed = None

    _seed_generator = _Environment._seed_generator
    np_random = _Environment.np_random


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
    per-step info has the single form's keys, an array each with its "_" mask."""

    def __init__(self, num_envs, opponent="simple_prediction", side="right", max_points=5,
                 max_frames=10 * 60 * FRAMES_PER_SECOND, threads=None, autoreset_mode="next_step"):
        num_envs = _check_count("num_envs", num_envs, 1)
        max_points, max_frames = _check_limits(max_points, max_frames)
        threads = _check_threads(threads)
        if str(autoreset_mode).lower() not in ("next_step", "same_step", "autoresetmode.next_step",
                                               "autoresetmode.same_step"):
            raise ValueError("autoreset_mode must be 'next_step' or 'same_step', not "
                             f"{autoreset_mode!r}")
        self._same_step = "same_step" in str(autoreset_mode).lower()
        self._settings = dict(num_envs=num_envs, opponent=opponent, side=side,
                              max_points=max_points, max_frames=max_frames, threads=threads,
                              autoreset_mode="same_step" if self._same_step else "next_step")
        self.num_envs = num_envs
        self.render_mode = None
        self.metadata = {"render_modes": [],
                         "autoreset_mode": _SAME_STEP if self._same_step else _NEXT_STEP}
        batch = (num_envs,) if side != "both" else (num_envs, 2)
        self.single_observation_space = observation_space(*batch[1:])
        self.single_action_space = action_space(*batch[1:])
        self.observation_space = observation_space(*batch)
        self.action_space = action_space(*batch)
        self._batch = _sandlark.EpisodeBatch(num_envs, opponent, side, max_points, max_frames, 0,
                                             threads)
        self._side_axis = side == "both"
        self._started = np.zeros(num_envs, dtype=bool)
        self._ended = np.zeros(num_envs, dtype=bool)
        self._generators = [_Generators() for _ in range(num_envs)]

    def _shaped(self, array):
        return array if self._side_axis else array[:, 0]

    def _seeds(self, seed, chosen):
        if seed is None or np.ndim(seed) == 0:
            seed = _check_seed(seed)
            if seed is not None:
                self._seed_generator(seed)
            given = [None if seed is None else seed + i for i in range(self.num_envs)]
        else:
            if len(seed) != self.num_envs:
                raise ValueError(f"reset: one seed per environment, {self.num_envs}, "
                                 f"not {len(seed)}")
            given = [_check_seed(s) for s in seed]
        if any(s is not None and s > MAX_SEED for s in given):
            raise ValueError(f"reset: seed + environment must stay at most {MAX_SEED}")
        return np.array([_episode_seed(self._generators[i], given[i]) if chosen[i] else 0
                         for i in range(self.num_envs)], dtype=np.int64)

    def _info(self, mask):
        scores, frames = self._batch.scores_and_frames()
        return {"score": scores, "_score": mask.copy(), "frame": frames, "_frame": mask.copy()}

    def _restart(self, chosen, seeds):
        observations = self._batch.reset(seeds.tolist(), chosen.tolist())
        self._started |= chosen
        self._ended &= ~chosen
        return observations

    def reset(self, seed=None, options=None):
        self._check_open("reset")
        options = options or {}
        chosen = np.asarray(options.get("reset_mask", np.ones(self.num_envs, dtype=bool)))
        if chosen.shape != (self.num_envs,) or chosen.dtype != np.bool_:
            raise ValueError(f"reset: reset_mask must be {self.num_envs} booleans")
        seeds = self._seeds(seed, chosen)
        observations = self._restart(chosen, seeds)
        scores, _ = self._batch.scores_and_frames()
        info = {"seed": seeds, "_seed": chosen.copy(), "score": scores, "_score": chosen.copy()}
        return self._shaped(observations), info

    def step(self, actions):
        self._check_open("step")
        if not self._started.all():
            raise ResetNeeded("step: reset() every environment first")
        actions = np.asarray(actions, dtype=np.float32)
        if actions.shape != self.action_space.shape:
            raise ValueError(f"step: actions must have shape {self.action_space.shape} "
                             f"(jump, target_x for each), not {actions.shape}")
        if not self._side_axis:
            actions = actions[:, None, :]
        restarting = self._ended.copy()  # NEXT_STEP: the ones that ended at the last step
        observations, rewards, terminated, truncated = self._batch.step(actions,
                                                                        (~restarting).tolist())
        ended = terminated | truncated
        events = np.empty(self.num_envs, dtype=object)
        for i, frame_events in enumerate(self._batch.events()):  # before any episode restarts
            events[i] = frame_events
        final = {}
        if self._same_step and ended.any():
            final = {"final_obs": self._shaped(observations.copy()), "_final_obs": ended,
                     "final_info": {**self._info(ended), "events": events,
                                    "_events": ended.copy()},
                     "_final_info": ended.copy()}
            restarting = ended
        else:
            self._ended = ended
        if restarting.any():
            seeds = self._seeds(None, restarting)
            observations = self._restart(restarting, seeds)
        info = self._info(np.ones(self.num_envs, dtype=bool))
        info.update(events=events, _events=~restarting)
        if restarting.any():
            info.update(seed=seeds, _seed=restarting.copy())
        info.update(final)
        rewards = self._shaped(rewards).astype(np.float64)  # Gymnasium's rewards are float64
        return self._shaped(observations), rewards, terminated, truncated, info

    def render(self):
        return None


class SandlarkSelfPlayVectorEnv(SandlarkVectorEnv):
    """A batch of self-play matches: observations (num_envs, 2, n), actions (num_envs, 2, 2)
    and rewards (num_envs, 2) have a side axis, the left side first."""

    def __init__(self, num_envs, max_points=5, max_frames=10 * 60 * FRAMES_PER_SECOND,
                 threads=None, autoreset_mode="next_step"):
        super().__init__(num_envs, opponent=None, side="both", max_points=max_points,
                         max_frames=max_frames, threads=threads, autoreset_mode=autoreset_mode)
        self._settings = dict(num_envs=self.num_envs, max_points=max_points,
                              max_frames=max_frames, threads=threads,
                              autoreset_mode=self._settings["autoreset_mode"])


# Gymnasium's registry knows the environments by id where Gymnasium is installed:
# gymnasium.make("Sandlark-v0"), gymnasium.make_vec("Sandlark-v0", num_envs=8).
if _gymnasium is not None:
    _gymnasium.register("Sandlark-v0", entry_point="sandlark.env:SandlarkEnv",
                        vector_entry_point="sandlark.env:SandlarkVectorEnv")
    _gymnasium.register("SandlarkSelfPlay-v0",
                        vector_entry_point="sandlark.env:SandlarkSelfPlayVectorEnv")
