"""Gymnasium-style environments over Sandlark's match.

Gymnasium itself is not needed: the classes follow its API (reset, step, render, close,
observation_space, action_space) and describe their spaces with a small Box of the same
meaning. The agent plays one side against a controller and sees what a controller sees; it
earns +1 for each point it wins and -1 for each point it loses.
"""

import os

import numpy as np

from . import _sandlark

FRAMES_PER_SECOND = 60
MIRRORED_HALF = 20.0  # metres from the net to the own side wall


class Box:
    """A box in R^n, as gymnasium.spaces.Box describes one: shape, bounds and dtype."""

    def __init__(self, low, high, dtype=np.float32):
        self.low = np.asarray(low, dtype=dtype)
        self.high = np.asarray(high, dtype=dtype)
        self.shape = self.low.shape
        self.dtype = np.dtype(dtype)

    def contains(self, x):
        x = np.asarray(x)
        return x.shape == self.shape and bool(np.all(x >= self.low) and np.all(x <= self.high))

    def sample(self, rng=None):
        rng = rng if rng is not None else np.random.default_rng()
        low = np.where(np.isfinite(self.low), self.low, -1.0)
        high = np.where(np.isfinite(self.high), self.high, 1.0)
        return rng.uniform(low, high).astype(self.dtype)

    def __repr__(self):
        return f"Box({self.low.tolist()}, {self.high.tolist()}, {self.shape}, {self.dtype})"


# Player x, y; ball x, y; ball vx, vy, mirrored so the agent's half is x > 0. Both stay between
# the side walls; a player at rest sits a few millimetres into the sand, hence the heights'
# lower bound; heights and speeds have no upper bound.
OBSERVATION_SPACE = Box(
    low=[-MIRRORED_HALF, -1.0, -MIRRORED_HALF, -1.0, -np.inf, -np.inf],
    high=[MIRRORED_HALF, np.inf, MIRRORED_HALF, np.inf, np.inf, np.inf],
)
# Jump (asked for above 0.5) and where to run, in mirrored metres.
ACTION_SPACE = Box(low=[0.0, 0.0], high=[1.0, MIRRORED_HALF])


def _check_side(side):
    if side not in ("left", "right"):
        raise ValueError(f"side must be 'left' or 'right', not {side!r}")
    return side == "left"


def _check_limits(max_points, max_frames):
    if max_points < 0 or max_frames < 0:
        raise ValueError("max_points and max_frames must be >= 0 (0: no limit)")


class SandlarkEnv:
    """One match; an episode ends after max_points points (terminated) or max_frames frames
    (truncated). A limit of 0 means none."""

    metadata = {"render_modes": ["rgb_array"], "render_fps": FRAMES_PER_SECOND}

    def __init__(self, opponent="simple_prediction", side="right", max_points=5,
                 max_frames=10 * 60 * FRAMES_PER_SECOND, render_mode=None):
        if render_mode not in (None, "rgb_array"):
            raise ValueError(f"render_mode must be None or 'rgb_array', not {render_mode!r}")
        _check_limits(max_points, max_frames)
        self.render_mode = render_mode
        self.observation_space = OBSERVATION_SPACE
        self.action_space = ACTION_SPACE
        self._episode = _sandlark.Episode(opponent, _check_side(side), max_points, max_frames,
                                          render_mode == "rgb_array")
        self._next_seed = None

    def reset(self, seed=None, options=None):
        if seed is not None:
            self._next_seed = int(seed)
        elif self._next_seed is None:
            self._next_seed = int(np.random.SeedSequence().entropy % 2**32)
        observation = self._episode.reset(self._next_seed % 2**32)
        info = {"seed": self._next_seed, "score": self._episode.score}
        self._next_seed += 1
        return observation, info

    def step(self, action):
        observation, reward, terminated, truncated = self._episode.step(action)
        info = {"score": self._episode.score, "frame": self._episode.frame}
        return observation, reward, terminated, truncated, info

    def render(self):
        return self._episode.render() if self.render_mode == "rgb_array" else None

    def close(self):
        pass


class SandlarkVectorEnv:
    """num_envs matches stepped together in C++ on a pool of threads, with NumPy arrays in and
    out. Match i's first episode uses seed + i, its next ones the previous seed + num_envs. An
    episode that ends starts again at once: its last observation is in
    info["final_observation"] (NaN rows for the others, as marked by info["_final_observation"])."""

    def __init__(self, num_envs, opponent="simple_prediction", side="right", max_points=5,
                 max_frames=10 * 60 * FRAMES_PER_SECOND, threads=None, seed=0):
        if num_envs < 1:
            raise ValueError("num_envs must be at least 1")
        _check_limits(max_points, max_frames)
        threads = threads if threads is not None else (os.cpu_count() or 1)
        self.num_envs = num_envs
        self.single_observation_space = OBSERVATION_SPACE
        self.single_action_space = ACTION_SPACE
        self.observation_space = Box(np.tile(OBSERVATION_SPACE.low, (num_envs, 1)),
                                     np.tile(OBSERVATION_SPACE.high, (num_envs, 1)))
        self.action_space = Box(np.tile(ACTION_SPACE.low, (num_envs, 1)),
                                np.tile(ACTION_SPACE.high, (num_envs, 1)))
        self._batch = _sandlark.EpisodeBatch(num_envs, opponent, _check_side(side), max_points,
                                             max_frames, seed % 2**32, threads)
        self._seed = seed

    def reset(self, seed=None, options=None):
        if seed is not None:
            self._seed = int(seed)
        return self._batch.reset(self._seed % 2**32), {}

    def step(self, actions):
        observations, rewards, terminated, truncated, finals = self._batch.step(
            np.asarray(actions, dtype=np.float32))
        ended = terminated | truncated
        return observations, rewards, terminated, truncated, {
            "final_observation": finals, "_final_observation": ended}

    def close(self):
        pass
