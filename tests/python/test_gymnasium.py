"""The environments against the real Gymnasium and PettingZoo, as a researcher uses them: their
checkers with their defaults, make and make_vec in every mode, Gymnasium's own SyncVectorEnv as
the batch's reference, the wrappers, the video recorder and a short training run."""

import os
import pathlib
import warnings

import numpy as np
import pytest

import sandlark

gymnasium = pytest.importorskip("gymnasium")
pettingzoo = pytest.importorskip("pettingzoo")
from gymnasium.utils.env_checker import check_env  # noqa: E402
from gymnasium.wrappers import vector as vector_wrappers  # noqa: E402

SHORT = dict(max_points=1, max_frames=120)


@pytest.mark.parametrize("name", ["Sandlark-v0", "Sandlark-v1", "Sandlark-v2"])
def test_the_checker_passes_without_a_warning(name):
    """Finite bounds everywhere and a symmetric normalised action or two choices: nothing to
    warn about. (The render modes are checked under a display: tests/python/checkers.py.)"""
    made = gymnasium.make(name).unwrapped
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check_env(made, skip_render_check=True)
    space = gymnasium.make(name).observation_space
    assert np.isfinite(space.low).all() and np.isfinite(space.high).all()
    action = gymnasium.make(name).action_space
    if name == "Sandlark-v2":
        assert action == gymnasium.spaces.MultiDiscrete([2, 9])
    else:
        assert action.low.tolist() == [-1, -1] and action.high.tolist() == [1, 1]


def test_each_version_has_its_own_defaults_and_v0_keeps_its_own():
    """A new version of the id for new defaults: v0 made as it always was, v1 with the
    settings chosen for a standard trainer, in one environment and in the batch alike, v2 the
    same with discrete actions and the prediction in the view; an argument given to make()
    still takes its place."""
    v0, v1 = gymnasium.make("Sandlark-v0").unwrapped, gymnasium.make("Sandlark-v1").unwrapped
    assert v0._settings == sandlark.SandlarkEnv()._settings
    assert v1._settings == sandlark.SandlarkEnv(**sandlark.env.V1_SETTINGS)._settings
    assert v1.frame_skip == 4 and v1.observation_space.shape == (16,)
    assert gymnasium.make("Sandlark-v1", frame_skip=8).unwrapped.frame_skip == 8
    batch = gymnasium.make_vec("Sandlark-v1", num_envs=2)
    assert batch.single_observation_space == v1.observation_space
    (one, _), (both, _) = v1.reset(seed=3), batch.reset(seed=3)
    np.testing.assert_array_equal(one, both[0])
    action = np.array([-1.0, 0.2], np.float32)
    stepped, batch_stepped = v1.step(action), batch.step(np.stack([action, action]))
    np.testing.assert_array_equal(stepped[0], batch_stepped[0][0])
    assert stepped[1] == batch_stepped[1][0]
    v2 = gymnasium.make("Sandlark-v2").unwrapped
    assert v2._settings == {**v1._settings, "actions": "discrete", "prediction": True}
    assert gymnasium.make_vec("Sandlark-v2", num_envs=2).single_action_space == v2.action_space


def test_the_scaled_view_is_the_raw_one_divided_by_the_tables_scales():
    """view="scaled" passes the checker as it is; its numbers are the raw view's divided by
    the table's scales, in one environment and in the batch alike."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check_env(sandlark.SandlarkEnv(view="scaled"), skip_render_check=True)
    scaled = gymnasium.make("Sandlark-v0", opponent="dummy_shooter", frame_skip=8, view="scaled")
    raw = gymnasium.make("Sandlark-v0", opponent="dummy_shooter", frame_skip=8)
    batch = gymnasium.make_vec("Sandlark-v0", num_envs=2, opponent="dummy_shooter",
                               frame_skip=8, view="scaled")
    scale = np.array(sandlark.env.VIEW_SCALE)
    (seen, _), (raw_seen, _) = scaled.reset(seed=4), raw.reset(seed=4)
    batch_seen, _ = batch.reset(seed=4)
    for _ in range(50):
        np.testing.assert_allclose(seen, raw_seen / scale, rtol=1e-6)
        np.testing.assert_array_equal(seen, batch_seen[0])
        assert scaled.observation_space.contains(seen)
        action = np.array([0.5, -0.3], np.float32)
        seen, raw_seen = scaled.step(action)[0], raw.step(action)[0]
        batch_seen = batch.step(np.stack([action, action]))[0]


def test_the_predictions_entries_are_what_the_simple_prediction_answers():
    """prediction=True ends the view with where the simple prediction would run (the zero
    residual policy plays exactly it) and that less the player's x, in metres or scaled as the
    positions are, within the space's bounds, in one environment and in the batch alike."""
    prediction = sandlark.Policy(np.zeros(sandlark.POLICY_FORMS["residual"], np.float32))
    raw = sandlark.SandlarkEnv(opponent="dummy_shooter", frame_skip=4, prediction=True,
                               max_points=0)
    scaled = gymnasium.make("Sandlark-v2", max_points=0).unwrapped
    batch = gymnasium.make_vec("Sandlark-v2", num_envs=2, max_points=0)
    assert raw.observation_names[-2:] == ("prediction_x", "prediction_offset")
    assert scaled.observation_names[-2:] == raw.observation_names[-2:]
    (seen, _), (small, _), (many, _) = raw.reset(seed=2), scaled.reset(seed=2), batch.reset(seed=2)
    places = set()
    for step in range(400):
        target = prediction.act(seen[:-2])[1]
        assert seen[-2:] == pytest.approx([target, target - seen[0]], abs=1e-5)
        np.testing.assert_allclose(small[-2:], seen[-2:] / 10, rtol=1e-6)
        np.testing.assert_array_equal(small, many[0])
        assert raw.observation_space.contains(seen) and scaled.observation_space.contains(small)
        places.add(round(float(target), 1))
        action = np.array([step % 9 == 0, step % 9])  # the same as the box's, below
        normalized = np.array([2.0 * action[0] - 1.0, action[1] / 4 - 1.0], np.float32)
        seen, small = raw.step(normalized)[0], scaled.step(action)[0]
        many = batch.step(np.stack([action, action]))[0]
    assert len(places) > 5  # the ball's flights, not one waiting place


def test_the_approach_reward_and_the_view_without_score_and_clock():
    """Left out, the score and the clock are missing from the view and its names, the rest as
    it was; the approach reward adds gamma * potential(next) - potential(now) to the points, the
    potential minus the player's distance from the ball over the own half in half-courts, and
    none after the episode's end."""
    shaped = sandlark.SandlarkEnv(opponent="dummy_shooter", frame_skip=4, max_points=2, **SHAPED)
    plain = sandlark.SandlarkEnv(opponent="dummy_shooter", frame_skip=4, max_points=2)
    kept = [i for i, n in enumerate(sandlark.observation_names)
            if n not in ("score", "opponent_score", "frame")]
    assert shaped.observation_names == tuple(np.array(sandlark.observation_names)[kept])
    assert shaped.observation_space.shape == (16,)
    scale = np.array(sandlark.env.VIEW_SCALE)[kept]

    def potential(raw):
        return -abs(float(raw[0]) - float(raw[2])) / 20 if raw[2] > 0 else 0.0

    (seen, _), (raw, _) = shaped.reset(seed=6), plain.reset(seed=6)
    shaping, steps, ended = [], 0, False
    while not ended:
        np.testing.assert_allclose(seen, raw[kept] / scale, rtol=1e-6)
        assert shaped.observation_space.contains(seen)
        before = potential(raw)
        action = np.array([1.0 if steps % 7 == 0 else -1.0, np.sin(steps / 9)], np.float32)
        seen, reward, terminated, truncated, _ = shaped.step(action)
        raw, points, *_ = plain.step(action)
        ended = terminated or truncated
        expected = 0.99 * (0.0 if ended else potential(raw)) - before
        assert reward == pytest.approx(points + expected, abs=1e-6)  # in single precision
        shaping.append(expected)
        steps += 1
    assert min(shaping) < -0.01 < 0.01 < max(shaping)  # it rewarded and it cost


def test_the_spec_gives_the_episodes_limit_in_steps():
    assert gymnasium.make("Sandlark-v0").spec.max_episode_steps == 36000
    assert gymnasium.make("Sandlark-v0", frame_skip=4).spec.max_episode_steps == 9000
    assert gymnasium.make("Sandlark-v0", max_frames=0).spec.max_episode_steps is None
    env = gymnasium.wrappers.TimeAwareObservation(gymnasium.make("Sandlark-v0", **SHORT))
    observation, _ = env.reset(seed=1)
    assert observation.shape == (len(sandlark.observation_names) + 1,)


def test_frame_skip_holds_the_action_and_sums_what_its_frames_gave():
    skipping = sandlark.SandlarkEnv(max_points=2, max_frames=0, frame_skip=4)
    single = sandlark.SandlarkEnv(max_points=2, max_frames=0)
    skipping.reset(seed=5)
    single.reset(seed=5)
    rng = np.random.default_rng(0)
    for _ in range(3000):
        action = rng.uniform(-1, 1, 2).astype(np.float32)
        observation, reward, terminated, truncated, info = skipping.step(action)
        total, events = 0.0, []
        for _ in range(4):
            expected, one, ended, cut, single_info = single.step(action)
            total += one
            events += single_info["events"]
            if ended or cut:
                break
        assert np.array_equal(observation, expected) and reward == total
        assert info["events"] == events and info["frame"] == single_info["frame"]
        assert terminated == ended
        if terminated:
            break
    assert terminated


@pytest.mark.parametrize("seed", [0, 2**32 + 7, 2**127 - 1])
def test_any_non_negative_seed_replays_its_episode(seed):
    env = sandlark.SandlarkEnv(**SHORT)
    first, info = env.reset(seed=seed)
    again, _ = env.reset(seed=info["seed"])
    assert np.array_equal(first, again) and info["seed"] == seed
    unseeded = sandlark.SandlarkEnv(**SHORT)
    unseeded.reset()
    replay = sandlark.SandlarkEnv(**SHORT)
    assert np.array_equal(unseeded.reset(seed=unseeded.np_random_seed)[0],
                          replay.reset(seed=unseeded.np_random_seed)[0])


@pytest.mark.parametrize("mode", ["vector_entry_point", "sync", "async"])
def test_make_vec_in_every_mode(mode):
    envs = gymnasium.make_vec("Sandlark-v0", num_envs=2, vectorization_mode=mode, **SHORT)
    observations, _ = envs.reset(seed=3)
    assert observations.shape == (2, len(sandlark.observation_names))
    for _ in range(130):
        observations, rewards, terminated, truncated, _ = envs.step(envs.action_space.sample())
    assert rewards.shape == terminated.shape == (2,)
    envs.close()


def test_self_play_by_the_usual_routes():
    envs = gymnasium.make_vec("SandlarkSelfPlay-v0", num_envs=4, **SHORT)
    observations, _ = envs.reset(seed=2)
    assert observations.shape == (4, len(sandlark.observation_names))
    # Each match's two rows see the same match from either side.
    assert np.array_equal(observations[0::2, 2], -observations[1::2, 2])
    envs = vector_wrappers.RecordEpisodeStatistics(vector_wrappers.NormalizeReward(envs))
    recorded = False
    for _ in range(300):
        _, rewards, terminated, _, info = envs.step(envs.action_space.sample())
        assert rewards.shape == terminated.shape == (4,)
        recorded |= "episode" in info
    assert recorded
    for mode in (None, "sync"):
        with pytest.raises(ValueError, match="SandlarkSelfPlay-v0 is a batch of both sides"):
            if mode:
                gymnasium.make_vec("SandlarkSelfPlay-v0", num_envs=2, vectorization_mode=mode)
            else:
                gymnasium.make("SandlarkSelfPlay-v0")


def _vector_steps(envs, actions):
    envs.reset(seed=40)
    return [envs.step(a) for a in actions]


SHAPED = dict(view="scaled", score_and_clock=False, approach_reward=1.0)


@pytest.mark.parametrize("mode, shaped", [("next_step", {}), ("same_step", {}),
                                          ("next_step", SHAPED), ("same_step", SHAPED)])
def test_the_batch_equals_gymnasiums_sync_vector_env(mode, shaped):
    settings = dict(max_points=1, max_frames=100, **shaped)
    batch = sandlark.SandlarkVectorEnv(3, threads=2, autoreset_mode=mode, **settings)
    modes = {"next_step": gymnasium.vector.AutoresetMode.NEXT_STEP,
             "same_step": gymnasium.vector.AutoresetMode.SAME_STEP}
    sync = gymnasium.vector.SyncVectorEnv([lambda: sandlark.SandlarkEnv(**settings)] * 3,
                                          autoreset_mode=modes[mode])
    batch.action_space.seed(4)
    actions = [batch.action_space.sample() for _ in range(260)]
    for ours, theirs in zip(_vector_steps(batch, actions), _vector_steps(sync, actions)):
        for a, b in zip(ours[:4], theirs[:4]):
            assert np.array_equal(a, b) and a.dtype == b.dtype
        info, expected = ours[4], theirs[4]
        for key in ("score", "frame", "seed", "final_obs"):
            # A key no environment has is missing from SyncVectorEnv's info, all False in ours.
            mask = expected.get("_" + key, np.zeros(3, dtype=bool))
            assert np.array_equal(info.get("_" + key, np.zeros(3, dtype=bool)), mask), key
            for row in np.flatnonzero(mask):
                assert np.array_equal(info[key][row], np.asarray(expected[key][row])), key
        if "final_obs" in expected:
            assert info["final_obs"].dtype == object


def _wrapped_single():
    w = gymnasium.wrappers
    make = lambda: gymnasium.make("Sandlark-v0", **SHORT)  # noqa: E731
    return {
        "RecordEpisodeStatistics": lambda: w.RecordEpisodeStatistics(make()),
        "NormalizeObservation": lambda: w.NormalizeObservation(make()),
        "NormalizeReward": lambda: w.NormalizeReward(make()),
        "ClipAction": lambda: w.ClipAction(make()),
        "RescaleAction": lambda: w.RescaleAction(make(), 0.0, 1.0),
        "RescaleObservation": lambda: w.RescaleObservation(make(), -1.0, 1.0),
        "FlattenObservation": lambda: w.FlattenObservation(make()),
        "TimeLimit": lambda: w.TimeLimit(make(), 50),
        "TimeAwareObservation": lambda: w.TimeAwareObservation(make()),
        "FrameStackObservation": lambda: w.FrameStackObservation(make(), 4),
    }


@pytest.mark.parametrize("name", list(_wrapped_single()))
def test_gymnasiums_wrappers_take_the_environment(name):
    env = _wrapped_single()[name]()
    observation, _ = env.reset(seed=1)
    assert observation in env.observation_space
    for _ in range(150):
        observation, reward, terminated, truncated, _ = env.step(env.action_space.sample())
        assert observation in env.observation_space or name == "NormalizeObservation"
        if terminated or truncated:
            env.reset()
    env.close()


@pytest.mark.parametrize("mode", ["next_step", "same_step"])
@pytest.mark.parametrize("wrap", [
    lambda e: vector_wrappers.RecordEpisodeStatistics(e),
    lambda e: vector_wrappers.NormalizeObservation(e),
    lambda e: vector_wrappers.NormalizeReward(e),
    lambda e: vector_wrappers.ClipAction(e),
    lambda e: vector_wrappers.RescaleAction(e, 0.0, 1.0),
    lambda e: vector_wrappers.RescaleObservation(e, -1.0, 1.0),
    lambda e: vector_wrappers.FlattenObservation(e),
], ids=["RecordEpisodeStatistics", "NormalizeObservation", "NormalizeReward", "ClipAction",
        "RescaleAction", "RescaleObservation", "FlattenObservation"])
def test_gymnasiums_vector_wrappers_take_the_batch(wrap, mode, request):
    if mode == "same_step" and "Observation" in request.node.callspec.id:
        pytest.skip("Gymnasium's vector observation wrappers take next_step batches only")
    envs = wrap(gymnasium.make_vec("Sandlark-v0", num_envs=3, autoreset_mode=mode, **SHORT))
    envs.reset(seed=1)
    for _ in range(260):
        observations, rewards, *_ = envs.step(envs.action_space.sample())
    assert observations.shape[0] == rewards.shape[0] == 3
    envs.close()


def test_videos_of_one_environment_and_of_the_batch(tmp_path):
    pytest.importorskip("moviepy")
    env = gymnasium.wrappers.RecordVideo(
        gymnasium.make("Sandlark-v0", render_mode="rgb_array", max_points=0, max_frames=30),
        str(tmp_path / "single"), disable_logger=True)
    env.reset(seed=1)
    for _ in range(30):
        env.step(env.action_space.sample())
    env.close()
    envs = vector_wrappers.RecordVideo(
        gymnasium.make_vec("Sandlark-v0", num_envs=2, render_mode="rgb_array", max_points=0,
                           max_frames=30),
        str(tmp_path / "batch"), episode_trigger=lambda episode: episode == 0)
    envs.reset(seed=1)
    frames = envs.render()
    assert len(frames) == 2 and frames[0].shape == (720, 1280, 3)
    assert not np.array_equal(frames[0], frames[1])  # two matches, two pictures
    for _ in range(32):
        envs.step(envs.action_space.sample())
    envs.close()
    for folder in ("single", "batch"):
        videos = list((tmp_path / folder).glob("*.mp4"))
        assert videos and videos[0].stat().st_size > 1000, folder


def test_the_documented_shaped_reward_works_on_one_environment_and_on_the_batch():
    examples = pathlib.Path(os.environ["SANDLARK_DOC_EXAMPLES"])
    page = {}
    exec((examples / "shaped_reward.py").read_text(), page)
    shaped, shaped_batch = page["shaped"], page["shaped_batch"]

    single = sandlark.SandlarkEnv(opponent="dummy_shooter", max_points=0, max_frames=0)
    batch = sandlark.SandlarkVectorEnv(1, opponent="dummy_shooter", max_points=0, max_frames=0)
    observation, _ = single.reset(seed=3)
    batch.reset(seed=3)
    touched = False
    for _ in range(2000):
        action = np.array([1.0, observation[2] / 10 - 1], dtype=np.float32)  # under the ball
        observation, reward, *_, info = single.step(action)
        _, rewards, *_, batch_info = batch.step(action[None])
        assert shaped(reward, info) == shaped_batch(rewards, batch_info)[0]
        touched |= shaped(reward, info) != reward
    assert touched


def test_pettingzoos_own_tests():
    from pettingzoo.test import (api_test, max_cycles_test, parallel_api_test,
                                 parallel_seed_test)
    from sandlark import sandlark_v0
    parallel_api_test(sandlark_v0.parallel_env(max_points=1, max_frames=200), num_cycles=400)
    parallel_seed_test(lambda: sandlark_v0.parallel_env(max_points=1, max_frames=200),
                       num_cycles=300)
    api_test(sandlark_v0.env(max_points=1, max_frames=200), num_cycles=400)
    max_cycles_test(sandlark_v0)


def test_supersuit_makes_the_parallel_form_a_vector_environment():
    """The usual route from PettingZoo to vectorised trainers: each agent one environment of
    the vector, then several matches concatenated."""
    supersuit = pytest.importorskip("supersuit")
    from sandlark import sandlark_v0
    vector = supersuit.pettingzoo_env_to_vec_env_v1(
        sandlark_v0.parallel_env(max_points=1, max_frames=200))
    envs = supersuit.concat_vec_envs_v1(vector, 3, num_cpus=0, base_class="gymnasium")
    observations, infos = envs.reset(seed=7)
    assert observations.shape == (6, len(sandlark.observation_names))
    for _ in range(250):  # past the episodes' end, so that each resets itself
        actions = np.stack([envs.action_space.sample() for _ in range(6)])
        observations, rewards, terminated, truncated, infos = envs.step(actions)
    assert observations.shape == (6, len(sandlark.observation_names))
    assert np.isfinite(observations).all() and rewards.shape == (6,)
    envs.close()


def test_a_short_ppo_run_through_make_vec():
    """A trainer's loop, as the textbooks write it, for a few updates: nothing surprises it."""
    torch = pytest.importorskip("torch")
    torch.manual_seed(0)
    envs = gymnasium.make_vec("Sandlark-v0", num_envs=8, frame_skip=4, max_points=1,
                              max_frames=600)
    envs = vector_wrappers.NormalizeReward(vector_wrappers.RecordEpisodeStatistics(envs))
    size = envs.single_observation_space.shape[0]
    actor = torch.nn.Sequential(torch.nn.Linear(size, 32), torch.nn.Tanh(), torch.nn.Linear(32, 2))
    critic = torch.nn.Sequential(torch.nn.Linear(size, 32), torch.nn.Tanh(), torch.nn.Linear(32, 1))
    log_std = torch.zeros(2, requires_grad=True)
    scale = torch.from_numpy(envs.single_observation_space.high)
    optimiser = torch.optim.Adam([*actor.parameters(), *critic.parameters(), log_std], lr=3e-4)
    observations, _ = envs.reset(seed=0)
    returns = []
    for update in range(3):
        batch = []
        for _ in range(32):
            inputs = torch.from_numpy(observations) / scale
            with torch.no_grad():
                dist = torch.distributions.Normal(actor(inputs), log_std.exp())
                action = dist.sample()
            observations, rewards, terminated, truncated, info = envs.step(
                action.clamp(-1, 1).numpy())
            batch.append((inputs, action, torch.as_tensor(rewards, dtype=torch.float32)))
            if "episode" in info:
                returns += list(info["episode"]["r"][info["_episode"]])
        inputs = torch.cat([b[0] for b in batch])
        actions = torch.cat([b[1] for b in batch])
        targets = torch.cat([b[2] for b in batch])
        advantage = targets - critic(inputs).squeeze(-1)
        log_prob = torch.distributions.Normal(actor(inputs), log_std.exp()).log_prob(actions)
        loss = -(log_prob.sum(-1) * advantage.detach()).mean() + advantage.pow(2).mean()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        assert torch.isfinite(loss)
    assert returns and all(np.isfinite(returns))
