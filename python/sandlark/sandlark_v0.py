"""Self-play in PettingZoo's module form, as its environments come: parallel_env() is the
parallel form (sandlark.SandlarkParallelEnv), env() the same match in the AEC form (with
agent_iter), through PettingZoo's parallel_to_aec. max_cycles, where given, is the episode's
limit in steps (max_frames = max_cycles * frame_skip)."""

from .env import SandlarkParallelEnv


def parallel_env(max_cycles=None, **settings):
    if max_cycles is not None:
        settings["max_frames"] = max_cycles * settings.get("frame_skip", 1)
    return SandlarkParallelEnv(**settings)


def env(max_cycles=None, **settings):
    from pettingzoo.utils import parallel_to_aec
    return parallel_to_aec(parallel_env(max_cycles, **settings))


raw_env = env
