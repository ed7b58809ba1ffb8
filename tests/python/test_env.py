"""The Gymnasium-style environments: the API's shapes and rules, rewards that add up to the
score, episodes that end as asked, and a batch stepped on threads that equals single
environments stepped one by one."""

import numpy as np
import pytest

import sandlark


def chase(observation):
    """A simple policy: run a little behind the ball, jump when it is near."""
    observation = np.asarray(observation)
    near = np.hypot(observation[..., 2] - observation[..., 0],
                    observation[..., 3] - observation[..., 1]) < 2.0
    return np.stack([near.astype(np.float32), observation[..., 2] + 0.3], axis=-1)


def test_an_episode_follows_the_api_and_its_rewards_add_up_to_the_score():
    env = sandlark.SandlarkEnv(opponent="simple_prediction", side="left", max_points=3,
                               max_frames=0)
    observation, info = env.reset(seed=7)
    assert env.observation_space.contains(observation)
    assert info["score"] == (0, 0)
    total, steps = 0.0, 0
    while True:
        observation, reward, terminated, truncated, info = env.step(chase(observation))
        assert env.observation_space.contains(observation)
        assert reward in (-1.0, 0.0, 1.0)
        total += reward
        steps += 1
        if terminated or truncated:
            break
    left, right = info["score"]
    assert terminated and not truncated and left + right == 3
    assert total == left - right  # the agent plays the left side
    assert info["frame"] == steps


def test_frames_cut_an_episode_short_and_reset_starts_again():
    env = sandlark.SandlarkEnv(max_points=0, max_frames=90)
    observation, _ = env.reset(seed=1)
    first = observation.copy()
    for step in range(90):
        observation, _, terminated, truncated, _ = env.step((0, 8.0))
        assert not terminated and truncated == (step == 89)
    again, _ = env.reset(seed=1)
    assert np.array_equal(again, first)


def test_same_seed_same_episode():
    def run(seed):
        env = sandlark.SandlarkEnv(max_points=2)
        observation, _ = env.reset(seed=seed)
        rewards = []
        for _ in range(3000):
            observation, reward, terminated, truncated, _ = env.step(chase(observation))
            rewards.append(reward)
            if terminated or truncated:
                break
        return observation, rewards
    first, second = run(11), run(11)
    assert np.array_equal(first[0], second[0]) and first[1] == second[1]


@pytest.mark.parametrize("threads", [1, 2, 3])
def test_a_batch_equals_single_environments_whatever_the_threads(threads):
    count, frames = 5, 700
    batch = sandlark.SandlarkVectorEnv(count, max_points=1, max_frames=0, threads=threads, seed=20)
    observations, _ = batch.reset()
    # Each seed serves its own first ball: no two matches start alike.
    assert len({tuple(o) for o in observations}) == count
    singles = [sandlark.SandlarkEnv(max_points=1, max_frames=0) for _ in range(count)]
    single_observations = [env.reset(seed=20 + i)[0] for i, env in enumerate(singles)]
    episodes_ended = [0] * count
    for _ in range(frames):
        actions = chase(observations)
        observations, rewards, terminated, truncated, info = batch.step(actions)
        for i, env in enumerate(singles):
            observation, reward, term, trunc, _ = env.step(actions[i])
            assert reward == rewards[i] and term == terminated[i] and trunc == truncated[i]
            if term or trunc:
                # The batch starts match i again with the seed after its last plus the batch's size.
                assert np.array_equal(info["final_observation"][i], observation)
                episodes_ended[i] += 1
                observation, _ = env.reset(seed=20 + i + count * episodes_ended[i])
            assert np.array_equal(observations[i], observation)
    assert sum(episodes_ended) > 0


BAD_ACTIONS = [
    (np.zeros((3, 2), dtype=np.float32), "shape"),
    (np.zeros((2, 3), dtype=np.float32), "shape"),
    (np.zeros(4, dtype=np.float32), "shape"),
    (np.array([[0, 1], [0, np.nan]], dtype=np.float32), "finite"),
]


@pytest.mark.parametrize("actions, message", BAD_ACTIONS)
def test_a_batch_refuses_bad_actions_and_steps_nothing(actions, message):
    batch = sandlark.SandlarkVectorEnv(2, threads=2)
    observations, _ = batch.reset()
    with pytest.raises(ValueError, match=message):
        batch.step(actions)
    again, *_ = batch.step(np.zeros((2, 2), dtype=np.float32))
    fresh = sandlark.SandlarkVectorEnv(2, threads=1)
    fresh.reset()
    expected, *_ = fresh.step(np.zeros((2, 2), dtype=np.float32))
    assert np.array_equal(again, expected)


@pytest.mark.parametrize("make, message", [
    (lambda: sandlark.SandlarkEnv(opponent="nobody"), "unknown controller"),
    (lambda: sandlark.SandlarkEnv(side="middle"), "side"),
    (lambda: sandlark.SandlarkEnv(max_points=-1), ">= 0"),
    (lambda: sandlark.SandlarkEnv(render_mode="human"), "render_mode"),
    (lambda: sandlark.SandlarkVectorEnv(0), "at least 1"),
])
def test_bad_settings_are_refused(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_rendering_an_environment():
    env = sandlark.SandlarkEnv(render_mode="rgb_array")
    env.reset(seed=1)
    assert env.render().shape == (720, 1280, 3)
    assert sandlark.SandlarkEnv().render() is None
