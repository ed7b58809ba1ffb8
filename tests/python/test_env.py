"""The Gymnasium-style environments: the API's shapes and Gymnasium's rules, the whole view,
rewards that add up to the score, episodes that end as asked, a batch stepped on threads that
equals single environments stepped one by one, and self-play."""

import gc
import pathlib
import re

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


class SteppedOneByOne:
    """Single environments stepped as Gymnasium's SyncVectorEnv steps them, in either
    autoreset mode: the reference the batch must equal."""

    def __init__(self, opponents, mode, **settings):
        self.envs = [sandlark.SandlarkEnv(opponent=o, **settings) for o in opponents]
        self.mode = mode
        self.ended = [False] * len(self.envs)

    def reset(self, seed):
        return np.array([env.reset(seed=seed + i)[0] for i, env in enumerate(self.envs)])

    def step(self, actions):
        rows, finals = [], {}
        for i, env in enumerate(self.envs):
            if self.mode == "next_step" and self.ended[i]:
                observation, _ = env.reset()
                reward, term, trunc = 0.0, False, False
            else:
                observation, reward, term, trunc, _ = env.step(actions[i])
                if self.mode == "same_step" and (term or trunc):
                    finals[i] = observation
                    observation, _ = env.reset()
            self.ended[i] = term or trunc
            rows.append((observation, reward, term, trunc))
        return rows, finals


@pytest.mark.parametrize("mode, threads", [("next_step", 1), ("next_step", 2),
                                           ("same_step", 1), ("same_step", 3)])
def test_a_batch_equals_single_environments_stepped_one_by_one(mode, threads):
    """Gymnasium's vector rules: the batch plays what single environments play when stepped
    one by one, across episode ends, with the same seeds and random continuous actions."""
    count = 5
    opponents = ["simple_prediction", "dummy_shooter", "champion", "simple_prediction",
                 "dummy_shooter"]
    settings = dict(max_points=1, max_frames=150)
    batch = sandlark.SandlarkVectorEnv(count, opponent=opponents, threads=threads,
                                       autoreset_mode=mode, **settings)
    singles = SteppedOneByOne(opponents, mode, **settings)
    observations, _ = batch.reset(seed=20)
    assert np.array_equal(observations, singles.reset(20))
    assert len({tuple(o) for o in observations}) == count  # no two matches start alike
    batch.action_space.seed(1)
    episodes_ended = 0
    for _ in range(900):
        actions = batch.action_space.sample()
        observations, rewards, terminated, truncated, info = batch.step(actions)
        rows, finals = singles.step(actions)
        assert rewards.dtype == np.float64 and info["frame"].shape == (count,)
        for i, (observation, reward, term, trunc) in enumerate(rows):
            assert np.array_equal(observations[i], observation), i
            assert (reward, term, trunc) == (rewards[i], terminated[i], truncated[i])
            assert info.get("_final_obs", np.zeros(count, bool))[i] == (i in finals)
            if i in finals:
                assert np.array_equal(info["final_obs"][i], finals[i])
        episodes_ended += int((terminated | truncated).sum())
    assert episodes_ended >= 10


BAD_ACTIONS = [
    (np.zeros((3, 2), dtype=np.float32), "shape"),
    (np.zeros((2, 3), dtype=np.float32), "shape"),
    (np.zeros(4, dtype=np.float32), "shape"),
    (np.array([[0, 1], [0, np.nan]], dtype=np.float32), "finite"),
    (np.array([[0, 1], [np.nan, 3]], dtype=np.float32), "finite"),
    (np.zeros((2, 1, 2), dtype=np.float32), r"shape \(2, 2\) \(jump, target_x for each\), "
                                            r"not \(2, 1, 2\)"),
]


@pytest.mark.parametrize("actions, message", BAD_ACTIONS)
def test_a_batch_refuses_bad_actions_and_steps_nothing(actions, message):
    batch = sandlark.SandlarkVectorEnv(2, threads=2)
    observations, _ = batch.reset(seed=3)
    with pytest.raises(ValueError, match=message):
        batch.step(actions)
    again, *_ = batch.step(np.zeros((2, 2), dtype=np.float32))
    fresh = sandlark.SandlarkVectorEnv(2, threads=1)
    fresh.reset(seed=3)
    expected, *_ = fresh.step(np.zeros((2, 2), dtype=np.float32))
    assert np.array_equal(again, expected)


@pytest.mark.parametrize("make, message", [
    (lambda: sandlark.SandlarkEnv(opponent="nobody"), "unknown controller"),
    (lambda: sandlark.SandlarkEnv(side="middle"), "side"),
    (lambda: sandlark.SandlarkEnv(max_points=-1), "max_points: a whole number from 0 to 1000000"),
    (lambda: sandlark.SandlarkEnv(max_points=2.5), "max_points: a whole number from 0 to 1000000, not 2.5"),
    (lambda: sandlark.SandlarkEnv(max_points=None), "max_points: a whole number from 0 to 1000000, not None"),
    (lambda: sandlark.SandlarkParallelEnv(max_frames=-5), "max_frames: a whole number from 0 to"),
    (lambda: sandlark.SandlarkEnv(render_mode="video"), "render_mode"),
    (lambda: sandlark.SandlarkVectorEnv(0), "num_envs: a whole number from 1 to 128"),
    (lambda: sandlark.SandlarkVectorEnv(2, threads=0), "threads: a whole number from 1 to 256, not 0"),
    (lambda: sandlark.SandlarkVectorEnv(2, threads=-1), "threads: a whole number from 1 to 256"),
    (lambda: sandlark.SandlarkVectorEnv(2, autoreset_mode="later"), "autoreset_mode"),
    (lambda: sandlark.SandlarkEnv().reset(seed=1.5), "reset: seed must be a non-negative whole"),
    (lambda: sandlark.SandlarkEnv().reset(seed="7"), "reset: seed must be a non-negative whole"),
    (lambda: sandlark.SandlarkEnv().reset(seed=-1), "non-negative whole number, or None, not -1"),
    (lambda: sandlark.SandlarkEnv(frame_skip=0), "frame_skip: a whole number from 1 to 36000, not 0"),
    (lambda: sandlark.SandlarkEnv(actions="feet"),
     "actions must be 'normalized', 'metres' or 'discrete'"),
    (lambda: sandlark.SandlarkSelfPlayVectorEnv(3), "num_envs: two agents a match, an even"),
    (lambda: sandlark.SandlarkVectorEnv(2, render_mode="human"), "render_mode must be None or"),
    (lambda: sandlark.SandlarkVectorEnv(2).reset(seed=True), "reset: seed must be"),
    (lambda: sandlark.SandlarkVectorEnv(2).reset(seed=[1, 2.5]), "reset: seed must be"),
    # Out of range, refused in one line before anything is made.
    (lambda: sandlark.SandlarkEnv(frame_skip=10**12), r"frame_skip: a whole number from 1 to "
     r"36000, not 1000000000000$"),
    (lambda: sandlark.SandlarkEnv(max_frames=2**64), r"max_frames: a whole number from 0 to "
     r"1000000000000, not 18446744073709551616$"),
    (lambda: sandlark.SandlarkVectorEnv(10**9), "num_envs: a whole number from 1 to 128, not "
     "1000000000"),
    (lambda: sandlark.SandlarkSelfPlayVectorEnv(10**9), "num_envs: a whole number from 2 to 256"),
    (lambda: sandlark.SandlarkVectorEnv(2, threads=3000), "threads: a whole number from 1 to 256"),
    (lambda: sandlark.SandlarkEnv(score_and_clock="no"), "score_and_clock must be True or False"),
    (lambda: sandlark.SandlarkVectorEnv(2, prediction=1), "prediction must be True or False"),
    (lambda: sandlark.SandlarkVectorEnv(2, approach_reward=-1), "approach_reward: a number from "
     "0 to 100, not -1"),
    (lambda: sandlark.SandlarkEnv(approach_reward=float("nan")), "approach_reward: a number"),
])
def test_bad_settings_are_refused(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_rendering_an_environment():
    env = sandlark.SandlarkEnv(render_mode="rgb_array")
    env.reset(seed=1)
    assert env.render().shape == (720, 1280, 3)
    assert sandlark.SandlarkEnv().render() is None


def test_the_whole_view_is_named_and_mirrored():
    names = sandlark.observation_names
    assert names[:6] == ("player_x", "player_y", "ball_x", "ball_y", "ball_vx", "ball_vy")
    assert len(set(names)) == len(names) == sandlark.SandlarkEnv().observation_space.shape[0]
    env = sandlark.SandlarkParallelEnv(max_points=0, max_frames=0)
    observations, _ = env.reset(seed=4)
    for _ in range(240):
        observations, *_ = env.step({"left": (0, -0.4), "right": (1, -0.1)})  # 6 m and 9 m
    left, right = (dict(zip(names, observations[side])) for side in ("left", "right"))
    for entry in ("x", "vx"):
        assert left[f"player_{entry}"] == -right[f"opponent_{entry}"]
        assert left[f"ball_{entry}"] == -right[f"ball_{entry}"]
    assert left["player_y"] == right["opponent_y"] and left["frame"] == right["frame"] == 240
    assert left["player_x"] == pytest.approx(6.0, abs=0.1)  # each runs to its own target
    assert right["player_x"] == pytest.approx(9.0, abs=0.1)


def test_gymnasiums_order_is_kept():
    env = sandlark.SandlarkEnv(max_points=0, max_frames=3)
    with pytest.raises(sandlark.ResetNeeded, match="reset"):
        env.step((0, 8.0))
    env.reset(seed=1)
    for _ in range(3):
        *_, truncated, _ = env.step((0, 8.0))
    assert truncated
    with pytest.raises(sandlark.ResetNeeded, match="reset"):
        env.step((0, 8.0))
    env.reset()
    env.step((0, 8.0))
    with pytest.raises(sandlark.ResetNeeded):
        sandlark.SandlarkVectorEnv(2).step(np.zeros((2, 2)))
    parallel = sandlark.SandlarkParallelEnv(max_points=0, max_frames=1)
    parallel.reset(seed=1)
    parallel.step({"left": (0, 5.0), "right": (0, 5.0)})
    assert parallel.agents == []
    with pytest.raises(sandlark.ResetNeeded):
        parallel.step({"left": (0, 5.0), "right": (0, 5.0)})


def test_spaces_and_environments_have_gymnasiums_attributes():
    env = sandlark.SandlarkEnv()
    space = env.observation_space
    observation, _ = env.reset(seed=3)
    assert observation in space and space.contains(observation)
    assert observation.tolist() in space  # a list is cast, as Gymnasium does
    assert "not an observation" not in space and np.zeros(3) not in space
    assert observation + np.inf not in space
    space.seed(5)
    drawn = [space.sample() for _ in range(20)]
    space.seed(5)
    assert all(np.array_equal(a, space.sample()) for a in drawn)
    assert all(d in space for d in drawn) and all(env.action_space.sample() in env.action_space
                                                  for _ in range(20))
    assert isinstance(space.np_random, np.random.Generator)
    env.reset(seed=9)
    first = env.np_random.random()
    env.reset(seed=9)
    assert env.np_random.random() == first
    assert env.unwrapped is env
    assert env.metadata["render_fps"] == 60 and "rgb_array" in env.metadata["render_modes"]
    vector = sandlark.SandlarkVectorEnv(3)
    same = sandlark.SandlarkVectorEnv(3, autoreset_mode="same_step")
    for batch, mode in ((vector, "NextStep"), (same, "SameStep")):
        given = batch.metadata["autoreset_mode"]  # Gymnasium's enum, or its value without it
        assert getattr(given, "value", given) == mode
    assert vector.observation_space.shape == (3, len(sandlark.observation_names))


def test_chosen_environments_reset_with_their_seeds():
    batch = sandlark.SandlarkVectorEnv(3, max_points=0, max_frames=0, threads=2)
    batch.reset(seed=[7, 8, 9])
    for _ in range(100):
        before, *_ = batch.step(np.tile([0, 8.0], (3, 1)))
    observations, info = batch.reset(seed=[None, 40, None],
                                     options={"reset_mask": np.array([False, True, False])})
    assert info["_seed"].tolist() == [False, True, False] and info["seed"][1] == 40
    single = sandlark.SandlarkEnv(max_points=0, max_frames=0)
    assert np.array_equal(observations[1], single.reset(seed=40)[0])
    assert np.array_equal(observations[[0, 2]], before[[0, 2]])
    with pytest.raises(ValueError, match="reset_mask"):
        batch.reset(options={"reset_mask": [1, 0, 1]})


def test_self_play_in_a_batch_and_in_parallel_form_with_a_frozen_policy():
    weights = np.random.default_rng(2).normal(0, 0.3, sandlark.POLICY_FORMS["residual"])
    frozen = sandlark.Policy(weights.astype(np.float32))
    # The frozen policy as the opponent, played in C++...
    # The policy answers in metres, as the game's controllers do.
    settings = dict(max_points=2, max_frames=2000, actions="metres")
    env = sandlark.SandlarkEnv(opponent=frozen, side="right", **settings)
    # ...and as the left agent of self-play, asked from Python: the same match, its two sides
    # as two rows of the batch.
    batch = sandlark.SandlarkSelfPlayVectorEnv(2, **settings)
    parallel = sandlark.SandlarkParallelEnv(**settings)
    observation, _ = env.reset(seed=6)
    sides, _ = batch.reset(seed=6)
    agents, _ = parallel.reset(seed=6)
    assert batch.observation_space.shape == (2, len(sandlark.observation_names))
    total = np.zeros(2)
    for _ in range(2000):
        assert np.array_equal(sides[1], observation)
        assert np.array_equal(agents["left"], sides[0])
        jump, target = frozen.act(sides[0])
        own = chase(observation)
        observation, reward, terminated, truncated, _ = env.step(own)
        sides, rewards, ended, cut, _ = batch.step(np.array([[jump, target], own]))
        agents, agent_rewards, *_ = parallel.step({"left": (jump, target), "right": own})
        assert rewards[1] == reward == agent_rewards["right"] == -agent_rewards["left"]
        total += rewards
        if terminated or truncated:
            break
    assert ended[0] == ended[1] == terminated and not parallel.agents
    assert total[0] == -total[1]


def test_a_policys_weights_are_checked():
    with pytest.raises(ValueError, match="weights"):
        sandlark.Policy(np.zeros(5, dtype=np.float32))
    with pytest.raises(ValueError, match="flat array"):
        sandlark.Policy(np.zeros((2, 185)))
    with pytest.raises(TypeError, match="weights are a sequence of numbers or a weights file"):
        sandlark.Policy(object())
    # Or a weights file's path, read as every other entry point reads one.
    with pytest.raises(ValueError, match=r"weights file 'no\.weights': cannot be read"):
        sandlark.Policy("no.weights")
    champion = pathlib.Path(__file__).parents[2] / "data" / "champion.weights"
    assert np.array_equal(sandlark.Policy(champion).weights, sandlark.champion().weights)
    # Any numbers of the right count: float64, a list.
    count = sandlark.POLICY_FORMS["residual"]
    assert np.array_equal(sandlark.Policy(np.zeros(count)).weights, np.zeros(count))
    assert sandlark.Policy([0.5] * count).weights[0] == 0.5
    weights = np.zeros(sandlark.POLICY_FORMS["residual"], dtype=np.float32)
    weights[3] = np.nan
    with pytest.raises(ValueError, match="finite"):
        sandlark.Policy(weights)
    with pytest.raises(ValueError, match="both sides"):
        sandlark.SandlarkVectorEnv(2, opponent="dummy_shooter", side="both")
    with pytest.raises(ValueError, match="one per environment"):
        sandlark.SandlarkVectorEnv(2, opponent=["dummy_shooter"])


def test_an_action_means_the_same_in_every_form():
    """A jump is asked for above 0 (true is 1), NaN is refused like a NaN target, and a single
    environment and the batch play the same continuous actions alike; in metres, as the game's
    controllers answer, a jump is asked for above 0.5."""
    rng = np.random.default_rng(3)
    single = sandlark.SandlarkEnv(max_frames=0, max_points=0)
    batch = sandlark.SandlarkVectorEnv(1, threads=1, max_frames=0, max_points=0)
    one, _ = single.reset(seed=4)
    many, _ = batch.reset(seed=4)
    for _ in range(400):
        action = single.action_space.sample()
        action[0] = rng.uniform(-2.0, 2.0)  # beyond the space too: the same meaning
        one, reward, *_ = single.step(action)
        many, rewards, *_ = batch.step(action[None])
        assert np.array_equal(one, many[0]) and reward == rewards[0]
    metres = sandlark.SandlarkEnv(actions="metres")
    metres.reset(seed=4)
    for env in (single, metres):
        with pytest.raises(ValueError, match="jump must not be NaN"):
            env.step((np.nan, 0.3))
        with pytest.raises(ValueError, match="target_x must be finite"):
            env.step((0, np.inf))
        with pytest.raises(TypeError, match="jump must be a number"):
            env.step(("yes", 0.3))
    normalized = sandlark.SandlarkEnv(max_frames=0, max_points=0)
    metres = sandlark.SandlarkEnv(max_frames=0, max_points=0, actions="metres")
    discrete = sandlark.SandlarkEnv(max_frames=0, max_points=0, actions="discrete")
    batch = sandlark.SandlarkVectorEnv(2, threads=1, max_frames=0, max_points=0,
                                       actions="discrete")
    assert discrete.action_space.contains(np.array([1, 8])) and batch.action_space.shape == (2, 2)
    for env in (normalized, metres, discrete, batch):
        env.reset(seed=8)
    for step in range(300):
        jump = step % 50 == 0
        a, *_ = normalized.step((1.0 if jump else -1.0, -0.25))
        b, *_ = metres.step((1.0 if jump else 0.0, 7.5))
        c, *_ = discrete.step(np.array([int(jump), 3]))  # the fourth place: 7.5 m
        d, *_ = batch.step(np.array([[int(jump), 3]] * 2))
        assert np.array_equal(a, b) and np.array_equal(a, c) and np.array_equal(a, d[0])


def test_environments_and_policies_pickle_and_copy_by_their_settings_and_seeds():
    import copy
    import pickle
    policy = sandlark.Policy(np.linspace(-0.1, 0.1, sandlark.POLICY_FORMS["residual"]))
    assert np.array_equal(pickle.loads(pickle.dumps(policy)).weights, policy.weights)
    assert np.array_equal(copy.deepcopy(policy).weights, policy.weights)
    for make in (lambda: sandlark.SandlarkEnv(opponent=policy, max_points=3),
                 lambda: sandlark.SandlarkParallelEnv(max_points=3),
                 lambda: sandlark.SandlarkVectorEnv(2, opponent=policy, threads=1),
                 lambda: sandlark.SandlarkSelfPlayVectorEnv(2, threads=1)):
        env = make()
        first, _ = env.reset(seed=11)
        for copied in (pickle.loads(pickle.dumps(env)), copy.deepcopy(env), copy.copy(env)):
            assert type(copied) is type(env)
            again, _ = copied.reset(seed=11)
            if isinstance(first, dict):
                assert all(np.array_equal(first[a], again[a]) for a in first)
            else:
                assert np.array_equal(first, again)
            assert copied.np_random_seed == env.np_random_seed == 11


def test_the_seed_of_the_generator_is_kept_and_reading_it_changes_nothing():
    for env in (sandlark.SandlarkEnv(), sandlark.SandlarkVectorEnv(2, threads=1)):
        env.reset(seed=7)
        assert env.np_random_seed == 7
        draws = env.np_random.random(3)
        env.reset(seed=7)
        assert env.np_random_seed == 7
        assert np.array_equal(env.np_random.random(3), draws)
        unseeded = type(env)() if isinstance(env, sandlark.SandlarkEnv) else \
            sandlark.SandlarkVectorEnv(2, threads=1)
        seed = unseeded.np_random_seed
        assert seed == unseeded.np_random_seed  # drawn once, then kept


def test_a_closed_environment_refuses_to_go_on():
    for env, action in ((sandlark.SandlarkEnv(), (0, 8.0)),
                        (sandlark.SandlarkVectorEnv(2, threads=1), np.zeros((2, 2)))):
        env.reset(seed=1)
        env.close()
        with pytest.raises(RuntimeError, match="step: the environment is closed"):
            env.step(action)
        with pytest.raises(RuntimeError, match="reset: the environment is closed"):
            env.reset()


def test_the_parallel_form_has_a_state():
    env = sandlark.SandlarkParallelEnv()
    observations, _ = env.reset(seed=2)
    assert env.state_space.contains(env.state())
    assert np.array_equal(env.state(), observations["left"])


def test_the_frames_rally_events_are_in_info_in_every_form():
    """Touches with side and speed, landings with x, points with their cause: the same events
    from a single environment and from the batch, for reward shaping."""
    single = sandlark.SandlarkEnv(opponent="dummy_shooter", max_points=2, max_frames=0)
    batch = sandlark.SandlarkVectorEnv(1, opponent="dummy_shooter", max_points=2, max_frames=0,
                                       threads=1)
    observation, _ = single.reset(seed=6)
    batch.reset(seed=6)
    seen = set()
    for _ in range(60 * 60):
        near = np.hypot(*(observation[2:4] - observation[0:2])) < 2.0
        action = (float(near), float(np.clip(observation[2] + 0.4, 0.0, 20.0)))
        observation, _, terminated, truncated, info = single.step(action)
        _, _, _, _, batch_info = batch.step(np.array([action]))
        assert info["events"] == batch_info["events"][0] and batch_info["_events"][0]
        for event in info["events"]:
            seen.add(event["kind"])
            if event["kind"] == "touch":
                assert event["side"] in ("left", "right") and event["speed"] > 0
            if event["kind"] == "landing":
                assert -20 <= event["x"] <= 20
            if event["kind"] == "point":
                assert event["by"] in ("landing", "fourth_touch")
        if terminated or truncated:
            break
    assert {"touch", "point"} <= seen


def test_a_process_holds_at_most_128_matches_and_closing_gives_them_back():
    # Box2D keeps its worlds in one table of 128: the one too many is refused in one line, and
    # an environment closed frees its matches for the next.
    gc.collect()  # earlier tests' environments, if a cycle still holds them
    held = sandlark.SandlarkVectorEnv(64, opponent="dummy_shooter")
    with pytest.raises(ValueError, match="at most 128 matches"):
        sandlark.SandlarkVectorEnv(70, opponent="dummy_shooter")
    held.close()
    for _ in range(3):
        batch = sandlark.SandlarkVectorEnv(100, opponent="dummy_shooter")
        batch.reset(seed=1)
        batch.close()
    single = sandlark.SandlarkEnv(opponent="dummy_shooter", render_mode="rgb_array")
    single.reset(seed=1)
    single.close()
    with pytest.raises(RuntimeError, match="closed"):
        single.render()



def test_the_docstring_has_gymnasiums_sections_and_every_entry_of_the_view():
    doc = sandlark.SandlarkEnv.__doc__
    for section in ("Description", "Action Space", "Observation Space", "Rewards",
                    "Starting State", "Episode End", "Arguments", "Version History"):
        assert f"## {section}" in doc, section
    for index, name in enumerate(sandlark.observation_names):
        assert re.search(rf"^ +{index} +{name} ", doc, re.MULTILINE), name
