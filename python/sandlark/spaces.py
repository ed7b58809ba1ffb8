"""Spaces as Gymnasium describes them, for code that does not have Gymnasium installed.

Where Gymnasium is importable, Box and MultiDiscrete are its own gymnasium.spaces classes;
these have the same behaviour for what the environments use: shape, dtype, bounds (nvec),
seed(), np_random, sample(), contains() and `in`.
"""

import numpy as np


class _Seeded:
    """A space's generator: sample() draws from it, seeded at random on first use unless seed()
    was called."""

    @property
    def np_random(self):
        if self._np_random is None:
            self.seed()
        return self._np_random

    def seed(self, seed=None):
        self._np_random = np.random.default_rng(seed)
        return [seed]

    def __contains__(self, x):
        return self.contains(x)


class Box(_Seeded):
    """A box in R^n: every entry between its low and high bound (either may be infinite)."""

    def __init__(self, low, high, shape=None, dtype=np.float32, seed=None):
        self.dtype = np.dtype(dtype)
        shape = tuple(shape) if shape is not None else np.shape(low)
        self.low = np.broadcast_to(np.asarray(low, dtype=self.dtype), shape).copy()
        self.high = np.broadcast_to(np.asarray(high, dtype=self.dtype), shape).copy()
        self.shape = shape
        self._np_random = None
        if seed is not None:
            self.seed(seed)

    def sample(self, mask=None):
        """Uniform between finite bounds; a normal where both are infinite, and an exponential
        beyond the one finite bound otherwise, as Gymnasium draws."""
        if mask is not None:
            raise ValueError("a Box takes no mask")
        rng = self.np_random
        low_finite, high_finite = np.isfinite(self.low), np.isfinite(self.high)
        uniform = rng.uniform(np.where(low_finite, self.low, 0.0),
                              np.where(high_finite, self.high, 1.0))
        normal = rng.normal(size=self.shape)
        above = self.low + rng.exponential(size=self.shape)
        below = self.high - rng.exponential(size=self.shape)
        value = np.where(low_finite & high_finite, uniform,
                         np.where(low_finite, above, np.where(high_finite, below, normal)))
        return value.astype(self.dtype)

    def contains(self, x):
        if not isinstance(x, np.ndarray):
            try:
                x = np.asarray(x, dtype=self.dtype)
            except (ValueError, TypeError):
                return False
        return bool(np.can_cast(x.dtype, self.dtype) and x.shape == self.shape
                    and np.all(x >= self.low) and np.all(x <= self.high))

    def __eq__(self, other):
        return (isinstance(other, Box) and self.shape == other.shape
                and self.dtype == other.dtype and np.array_equal(self.low, other.low)
                and np.array_equal(self.high, other.high))

    def __repr__(self):
        return f"Box({self.low.tolist()}, {self.high.tolist()}, {self.shape}, {self.dtype})"


class MultiDiscrete(_Seeded):
    """Whole numbers, entry i from 0 to nvec[i] - 1."""

    def __init__(self, nvec, dtype=np.int64, seed=None):
        self.nvec = np.asarray(nvec, dtype=dtype)
        self.dtype = self.nvec.dtype
        self.shape = self.nvec.shape
        self._np_random = None
        if seed is not None:
            self.seed(seed)

    def sample(self, mask=None):
        if mask is not None:
            raise ValueError("this MultiDiscrete takes no mask")
        return (self.np_random.random(self.shape) * self.nvec).astype(self.dtype)

    def contains(self, x):
        if isinstance(x, (list, tuple)):
            x = np.array(x)
        return bool(isinstance(x, np.ndarray) and x.shape == self.shape
                    and np.issubdtype(x.dtype, np.integer) and np.all(x >= 0)
                    and np.all(x < self.nvec))

    def __eq__(self, other):
        return isinstance(other, MultiDiscrete) and np.array_equal(self.nvec, other.nvec)

    def __repr__(self):
        return f"MultiDiscrete({self.nvec.tolist()})"


try:  # Gymnasium's own, where it is installed
    from gymnasium.spaces import Box, MultiDiscrete  # noqa: F811
except ImportError:
    pass
