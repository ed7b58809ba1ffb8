"""Stable-Baselines3's way to the native batch: SandlarkSB3VecEnv is SB3's VecEnv over
SandlarkVectorEnv, so that its algorithms step the matches in C++ on a pool of threads instead
of single environments one by one from Python.

    from stable_baselines3 import PPO
    from sandlark.sb3 import SandlarkSB3VecEnv

    envs = SandlarkSB3VecEnv(8, opponent="dummy_shooter", frame_skip=4)
    PPO("MlpPolicy", envs).learn(100_000)

It plays what SB3's DummyVecEnv of single SandlarkEnv plays, seed for seed: an episode that
ends starts again in the same step, its last observation in info["terminal_observation"] and a
cut-off episode marked by info["TimeLimit.truncated"], as SB3 expects. Needs
stable-baselines3 (python/requirements-sb3.txt pins it)."""

import numpy as np
from stable_baselines3.common.vec_env.base_vec_env import VecEnv

from .env import SandlarkVectorEnv


class SandlarkSB3VecEnv(VecEnv):
    """num_envs matches against `opponent`, with SandlarkVectorEnv's arguments (but its
    autoreset, which is SB3's own)."""

    def __init__(self, num_envs, **settings):
        if "autoreset_mode" in settings:
            raise ValueError("autoreset_mode: SB3's vector environments reset in the same step")
        self.envs = SandlarkVectorEnv(num_envs, autoreset_mode="same_step", **settings)
        self.render_mode = self.envs.render_mode
        super().__init__(self.envs.num_envs, self.envs.single_observation_space,
                         self.envs.single_action_space)
        self._actions = None

    def reset(self):
        # Seeds set by seed() serve the next reset alone; without them each environment draws
        # its episode's seed from its own generator, as a single environment does.
        seeds = None if all(s is None for s in self._seeds) else self._seeds
        observations, info = self.envs.reset(seed=seeds)
        self.reset_infos = [{"seed": int(info["seed"][i])} for i in range(self.num_envs)]
        self._reset_seeds()
        self._reset_options()
        return observations

    def step_async(self, actions):
        self._actions = np.asarray(actions, dtype=np.float32)

    def step_wait(self):
        observations, rewards, terminated, truncated, info = self.envs.step(self._actions)
        dones = terminated | truncated
        infos = [{"TimeLimit.truncated": bool(truncated[i] and not terminated[i])}
                 for i in range(self.num_envs)]
        for i in np.flatnonzero(dones):
            infos[i]["terminal_observation"] = info["final_obs"][i]
        return observations, rewards.astype(np.float32), dones, infos

    def close(self):
        self.envs.close()

    def get_images(self):
        frames = self.envs.render()
        return list(frames) if frames is not None else [None] * self.num_envs

    # SB3 asks the environments for their attributes: each is the batch's single form.
    def get_attr(self, attr_name, indices=None):
        if attr_name == "render_mode":
            return [self.envs.render_mode] * len(list(self._get_indices(indices)))
        value = getattr(self.envs, attr_name)
        return [value] * len(list(self._get_indices(indices)))

    def set_attr(self, attr_name, value, indices=None):
        raise AttributeError(f"set_attr: the batch's environments share their settings, so "
                             f"{attr_name} cannot be set for some of them")

    def env_method(self, method_name, *method_args, indices=None, **method_kwargs):
        raise AttributeError(f"env_method: the batch's environments are not single "
                             f"environments; {method_name} cannot be called on them")

    def env_is_wrapped(self, wrapper_class, indices=None):
        return [False] * len(list(self._get_indices(indices)))

    def seed(self, seed=None):
        # As DummyVecEnv: environment i's next reset with seed + i.
        if seed is None:
            seed = int(np.random.SeedSequence().generate_state(1)[0])
        self._seeds = [seed + i for i in range(self.num_envs)]
        return self._seeds
