"""python3 -m sandlark.ppo: the network it trains is the one the game plays, a short run writes
a policy the game takes and carries on from its checkpoint, and bad settings are refused."""

import json
import os
import pathlib
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import sandlark
from sandlark import ppo, training

torch = pytest.importorskip("torch")

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"

SHORT = ["--frames", "4000", "--envs", "4", "--rollout", "16", "--validation-every", "1",
         "--validation-seeds", "2", "--validation-minutes", "0.2", "--threads", "2"]


def random_views(count, seed=3):
    views = np.random.default_rng(seed).uniform(-8, 8, (count, len(sandlark.observation_names)))
    views[:, 12:] = np.abs(np.round(views[:, 12:]))  # counts and flags as the view has them
    views[:, 16:18] = np.minimum(views[:, 16:18], 1)
    return views.astype(np.float32)


def against_dummy_shooter(max_points):
    """Rollouts of two matches against dummy_shooter, one on each side, decisions held 2."""
    return sandlark._sandlark.Rollouts([("dummy_shooter", "right"), ("dummy_shooter", "left")],
                                       hold=2, max_points=max_points, random_seed=5,
                                       first_seed=40, threads=1)


def random_agent(form, width=ppo.HIDDEN):
    agent = ppo.Agent(ppo.Settings(form=form, width=width), torch)
    with torch.no_grad():
        for parameter in agent.actor.parameters():
            parameter.normal_(0, 0.5)
        agent.log_std.fill_(-0.7)
    return agent


@pytest.mark.parametrize("form, width", [("plain", 64), ("plain", 128), ("guided", 64),
                                         ("guided", 128), ("residual", 64)])
def test_the_trained_network_is_the_one_the_game_plays(form, width):
    agent = random_agent(form, width)
    policy = sandlark.Policy(ppo.actor_weights(agent.actor))
    networks = training.NETWORK_FORMS
    assert policy.form == form and policy.width == (width if form in networks else 0)
    views = random_views(200)
    inputs, _ = agent.inputs(views)
    with torch.no_grad():
        expected = agent.actor(torch.from_numpy(inputs)).numpy()
    played = np.array([policy.outputs(view) for view in views])
    np.testing.assert_allclose(played, expected, atol=1e-4)


@pytest.mark.parametrize("form", ["plain", "guided", "residual"])
def test_rollouts_in_cpp_draw_as_the_python_network_has_it(form):
    """Every decision of a real rollout (against a controller, itself and the league): its
    log-probability in C++ is the one torch gives the same draw; the plain and guided forms'
    jump is a draw of 0 or 1, the residual form's reach the network's own output."""
    agent = random_agent(form)
    weights = ppo.actor_weights(agent.actor)
    rollouts = sandlark._sandlark.Rollouts(
        [("dummy_shooter", "right"), ("simple_prediction", "left"), ("self", "right"),
         ("league", "left")], hold=4, max_points=1, random_seed=5, first_seed=40, threads=2)
    assert rollouts.rows == 5
    rollouts.set_league([sandlark.Policy(weights)], [1.0])
    record = rollouts.collect(sandlark.Policy(weights), -0.7, 300)
    assert record["ended"].any()  # episodes of one point: several ended and started again
    views = record["views"].reshape(-1, len(sandlark.observation_names))
    samples = torch.from_numpy(record["samples"].reshape(-1, 2))
    inputs, _ = agent.inputs(views)
    with torch.no_grad():
        log_probs, _ = agent.log_prob_and_entropy(torch.from_numpy(np.asarray(inputs)), samples)
        outputs = agent.actor(torch.from_numpy(np.asarray(inputs))).numpy()
    np.testing.assert_allclose(record["log_probs"].ravel(), log_probs.numpy(), atol=2e-4)
    if form in training.NETWORK_FORMS:
        assert set(np.unique(samples[:, 1].numpy())) == {0.0, 1.0}
    else:
        np.testing.assert_allclose(samples[:, 1].numpy(), outputs[:, 1], atol=1e-4)
    # The same rollout on one thread, from the same seeds.
    again = sandlark._sandlark.Rollouts(
        [("dummy_shooter", "right"), ("simple_prediction", "left"), ("self", "right"),
         ("league", "left")], hold=4, max_points=1, random_seed=5, first_seed=40, threads=1)
    again.set_league([sandlark.Policy(weights)], [1.0])
    repeated = again.collect(sandlark.Policy(weights), -0.7, 300)
    for name, values in record.items():
        np.testing.assert_array_equal(values, repeated[name], err_msg=name)


@pytest.mark.parametrize("logit", [0.0, -3.0])
def test_the_untrained_plain_form_draws_its_jump_at_the_odds_it_starts_with(logit):
    """Drawn in C++'s rollouts from the weights torch starts with: at even odds by default, and
    seldom with a negative logit."""
    agent = ppo.Agent(ppo.Settings(initial_log_std=-1.0, initial_jump_logit=logit), torch)
    policy = sandlark.Policy(ppo.actor_weights(agent.actor))
    rollouts = against_dummy_shooter(max_points=1)
    record = rollouts.collect(policy, -1.0, 2000)
    chance = 1 / (1 + np.exp(-logit))
    drawn = record["samples"][..., 1].mean()
    assert abs(drawn - chance) < 4 * np.sqrt(chance * (1 - chance) / drawn.size) + 0.01, drawn


def test_a_jump_costs_only_when_the_player_can_make_it():
    """Against a real rollout: the cost falls on the decisions that drew a jump from the
    ground, and a jump drawn in the air (which does nothing) costs nothing."""
    rollouts = against_dummy_shooter(max_points=1)
    weights = ppo.actor_weights(ppo.Agent(ppo.Settings(initial_log_std=-1.0), torch).actor)
    record = rollouts.collect(sandlark.Policy(weights), -1.0, 1000)
    ended = record["ended"].astype(np.float32)
    free = ppo.decision_rewards(record, ended, ppo.Settings())
    cost = free - ppo.decision_rewards(record, ended, ppo.Settings(jump_cost=0.5))
    drew = record["samples"][..., 1] > 0.5
    grounded = record["views"][..., sandlark.observation_names.index("can_jump")] > 0.5
    np.testing.assert_allclose(cost, np.where(drew & grounded, 0.5, 0.0))
    assert (drew & grounded).any() and (drew & ~grounded).any()


def test_a_return_is_the_ball_sent_over_after_the_player_touched_it():
    """The prediction's own play (the residual form, every weight zero) in a real rollout:
    it sends the ball over often, and only ever after touching it since it came over."""
    rollouts = against_dummy_shooter(max_points=3)
    zero = np.zeros(sandlark.POLICY_FORMS["residual"], np.float32)
    record = rollouts.collect(sandlark.Policy(zero), -30.0, 3000)
    ended = record["ended"].astype(np.float32)
    returns = ppo.returns_made(record["views"], record["last_views"], record["touches"], ended)
    ball_x = record["views"][..., sandlark.observation_names.index("ball_x")]
    for row in range(returns.shape[1]):
        touched = False
        for k in range(returns.shape[0]):
            touched = touched or record["touches"][k, row] > 0
            if returns[k, row]:
                assert touched, (row, k)
            if returns[k, row] or ended[k, row] or ball_x[k, row] < 0:
                touched = False
    assert returns.sum() > 10
    with_returns = ppo.decision_rewards(record, ended, ppo.Settings(return_reward=0.25))
    np.testing.assert_allclose(with_returns - ppo.decision_rewards(record, ended, ppo.Settings()),
                               0.25 * returns)


@pytest.mark.parametrize("to", ppo.APPROACH_TARGETS)
def test_the_approach_shaping_rewards_nearing_and_sums_to_nothing_new(to):
    """Nearing the ball over the own half (or the prediction's target, there under a ball
    falling still) earns, and an episode's shaping adds up (gamma 1) to minus its first
    potential, whatever happens between: the best policy stays the same."""
    def view(player_x, ball_x):
        v = np.zeros(len(sandlark.observation_names), np.float32)
        v[ppo.PLAYER_X], v[ppo.BALL_X] = player_x, ball_x
        v[sandlark.observation_names.index("ball_y")] = 0.5  # below the player's top
        return v

    # One match, four decisions: the player runs 10 m, 5 m, then 1 m from the ball over its
    # half; the ball crosses to the other half, where the episode ends; the next one starts.
    views = np.array([[view(2, 12)], [view(8, 13)], [view(9, 10)], [view(4, -3)]])
    last_views = np.array([view(15, 6)])
    ended = np.array([[0], [0], [1], [0]], np.float32)
    shaped = ppo.shaping(views, last_views, ended, 1.0, to)[:, 0]
    assert shaped[0] > 0 and shaped[1] > 0  # nearer
    np.testing.assert_allclose(shaped[:3].sum(), -ppo.approach_potential(views[0, 0], to),
                               rtol=1e-6)
    np.testing.assert_allclose(shaped[3], ppo.approach_potential(last_views[0], to)
                               - ppo.approach_potential(views[3, 0], to))  # starts afresh


def test_the_prediction_s_target_is_where_the_prediction_runs():
    """The potential's target, from views a decision per row and a match per column, is the
    one the prediction's own play (the residual form, every weight zero) runs to."""
    views = random_views(12).reshape(4, 3, -1)
    prediction = sandlark.Policy(np.zeros(sandlark.POLICY_FORMS["residual"], np.float32))
    targets = np.array([[prediction.act(v)[1] for v in row] for row in views])
    distance = np.abs(views[..., ppo.PLAYER_X] - targets) / sandlark._sandlark.half_court
    np.testing.assert_allclose(ppo.approach_potential(views, "prediction"), -distance,
                               rtol=1e-5, atol=1e-6)


def test_an_episode_whose_ball_lies_still_is_cut_short_and_the_next_one_starts():
    """Two policies of a league run that, on this seed, wedge the ball against the net: the rules
    give no point for a ball at rest, so without the cut the episode would never end."""
    data = os.path.join(os.path.dirname(__file__), "..", "data")
    policy = lambda role: sandlark._sandlark.Policy(  # noqa: E731
        training.read_weights(os.path.join(data, f"stall-{role}.weights")))
    rollouts = sandlark._sandlark.Rollouts([("league", "right")], hold=2, max_points=5,
                                           random_seed=1, first_seed=654321, threads=1)
    rollouts.set_league([policy("opponent")], [1.0])
    record = rollouts.collect(policy("agent"), -3.9, 6400)
    cut = np.nonzero(record["stalled"][:, 0])[0]
    assert len(cut) == 1 and record["ended"][cut[0], 0]
    entry = {name: i for i, name in enumerate(sandlark.observation_names)}
    views = record["views"][:, 0]
    speeds = np.hypot(views[:, entry["ball_vx"]], views[:, entry["ball_vy"]])
    # Still and live for the three seconds (90 decisions of 2 frames) up to the cut, not before.
    assert np.all(speeds[cut[0] - 89:cut[0] + 1] < 0.1) and speeds[cut[0] - 90] >= 0.1
    assert np.all(views[cut[0] - 89:cut[0] + 1, entry["rally_live"]] == 1)
    after = views[cut[0] + 1]  # a new episode
    assert after[entry["frame"]] == after[entry["score"]] == after[entry["opponent_score"]] == 0


def test_an_opponent_named_twice_plays_twice_as_many_matches_and_is_validated_once():
    settings = ppo.Settings(envs=8, opponents=("dummy_shooter", "simple_prediction",
                                               "simple_prediction", "league"))
    settings.check()
    opponents = [name for name, _ in ppo.Matches(settings, threads=1).specs]
    assert [opponents.count(n) for n in ("dummy_shooter", "simple_prediction", "league")] == \
        [2, 4, 2]
    assert settings.validated_against == ("dummy_shooter", "simple_prediction")


def test_a_short_run_writes_a_plain_policy_and_carries_on_with_its_league(tmp_path, capsys):
    league_run = [*SHORT, "--opponents", "dummy_shooter,league", "--league-every", "2"]
    assert ppo.main([*league_run, "--run", str(tmp_path)]) == 0
    weights = sandlark.Policy(training.read_weights(tmp_path / "best-validation.weights"))
    assert weights.form == "plain" and np.any(weights.weights != 0)
    assert sorted(os.listdir(tmp_path)) == ["best-validation.weights", "checkpoint.pt",
                                            "final.weights", "league", "learning-curve.json",
                                            "learning-curve.png"]
    updates = -(-4000 // (4 * 16 * 4))  # of 4 matches x 16 decisions x 4 frames
    snapshots = [f"update-{u:06d}.weights" for u in range(0, updates + 1, 2)]
    assert sorted(os.listdir(tmp_path / "league")) == snapshots
    # Carried on to more frames from where it stopped, the league with it.
    capsys.readouterr()
    assert ppo.main([*league_run[2:], "--frames", "6000", "--run", str(tmp_path)]) == 0
    saved = torch.load(tmp_path / "checkpoint.pt")
    assert saved["update"] == -(-6000 // (4 * 16 * 4))
    assert saved["league"]["updates"] == list(range(0, saved["update"] + 1, 2))
    match = sandlark.Match(seed=1, left=str(tmp_path / "best-validation.weights"),
                           right="dummy_shooter")
    match.step_many(60)


def test_a_run_gives_the_same_weights_on_any_number_of_threads(tmp_path):
    """The matches on two threads or one, and the update's products in a BLAS whose pool would
    have four (a pool is sized by the machine's cores unless told): the same weights. Minibatches
    of a thousand rows, large enough for a BLAS to share each product among its threads."""
    run = [*SHORT, "--frames", "6144", "--opponents", "dummy_shooter,self,league", "--envs", "6",
           "--rollout", "128", "--minibatches", "1", "--league-every", "1"]
    assert ppo.main([*run, "--run", str(tmp_path / "two")]) == 0
    assert ppo.main([*run, "--threads", "1", "--run", str(tmp_path / "one")]) == 0
    subprocess.run([sys.executable, "-m", "sandlark.ppo", *run, "--run", str(tmp_path / "blas")],
                   env=dict(os.environ, OPENBLAS_NUM_THREADS="4"), check=True,
                   capture_output=True)
    for name in ("best-validation.weights", "league/update-000001.weights"):
        for other in ("one", "blas"):
            np.testing.assert_array_equal(training.read_weights(tmp_path / other / name),
                                          training.read_weights(tmp_path / "two" / name))
    # The files too, byte for byte but for the run's folder: the command they record leaves
    # out --threads, which changes nothing in them.
    text = (tmp_path / "one" / "best-validation.weights").read_text()
    assert "--threads" not in text
    assert text.replace(str(tmp_path / "one"), str(tmp_path / "two")) == \
        (tmp_path / "two" / "best-validation.weights").read_text()


def test_a_second_stage_starts_from_the_weights_given(tmp_path):
    """Started from a trained policy, the league's first member is that policy, and a short,
    gentle stage plays on from it: its weights stay near the start's, far from nothing."""
    start = training.read_weights(DATA / "apprentice-plain.weights")
    assert ppo.main([*SHORT, "--opponents", "dummy_shooter,league", "--learning-rate", "1e-5",
                     "--start", str(DATA / "apprentice-plain.weights"), "--run",
                     str(tmp_path)]) == 0
    first = training.read_weights(tmp_path / "league" / "update-000000.weights")
    np.testing.assert_array_equal(first, start)
    trained = training.read_weights(tmp_path / "best-validation.weights")
    assert 0 < np.abs(trained - start).max() < 0.01


def test_the_finalists_are_the_best_validations_and_the_best_of_them_again_is_kept(tmp_path):
    """With finalists, the run's choice is whichever of its best few validations does best on
    seeds of their own: the file it writes earns the shares it records there, played again."""
    run = [*SHORT, "--frames", "2048", "--form", "residual", "--start", "champion",
           "--initial-log-std", "0", "--opponents", "simple_prediction", "--validation-seeds",
           "4", "--validation-minutes", "2", "--finalists", "3", "--finalist-seeds", "6",
           "--run", str(tmp_path)]
    assert ppo.main(run) == 0
    records = json.loads((tmp_path / "learning-curve.json").read_text())
    validated = sorted((np.mean(list(r["validation"].values())), r["update"]) for r in records
                       if "validation" in r)
    finalists = records[-1]["finalists"]
    assert [f["update"] for f in finalists] == [update for _, update in validated[::-1][:3]]
    means = [np.mean(list(f["shares"].values())) for f in finalists]
    chosen = finalists[int(np.argmax(means))]  # no two alike in this run
    assert sorted(means)[-1] > sorted(means)[-2]
    text = (tmp_path / "best-validation.weights").read_text()
    assert f"the best finalist: update {chosen['update']}," in text.splitlines()[0]
    weights = training.read_weights(tmp_path / "best-validation.weights")
    opponents = ["simple_prediction"]
    points = sandlark._sandlark.evaluate_policies(
        weights[None], opponents, list(range(30_000, 30_006)), 2.0, 2)[0]
    assert training.shares(points, opponents) == chosen["shares"]
    # Started again, the run has nothing left to do: its choice stands as it was.
    assert ppo.main(run) == 0
    assert (tmp_path / "best-validation.weights").read_text() == text


def test_the_guided_form_started_from_the_prediction_plays_as_it_does(tmp_path):
    """The first member of a run's league is its start: fitted to the prediction's answer, it
    jumps exactly when the prediction does and runs to within a few centimetres of where the
    prediction runs (the half's ends, which the network only nears, aside)."""
    assert ppo.main([*SHORT, "--form", "guided", "--start", "prediction", "--opponents",
                     "dummy_shooter,league", "--run", str(tmp_path)]) == 0
    start = sandlark.Policy(training.read_weights(tmp_path / "league" / "update-000000.weights"))
    assert start.form == "guided"
    views = random_views(400)
    played = np.array([start.act(v) for v in views])
    answer = sandlark._sandlark.residual_features(views)  # the prediction's, among them
    form = sandlark._sandlark.residual_form
    jumps, targets = answer[:, form["jump_feature"]], answer[:, form["target_feature"]]
    targets = targets * form["feature_scale"]
    assert 0 < jumps.sum() < len(views)
    np.testing.assert_array_equal(played[:, 0], jumps)
    inside = (targets > 1.0) & (targets < sandlark._sandlark.half_court - 1.0)
    assert inside.sum() > 100
    np.testing.assert_allclose(played[inside, 1], targets[inside], atol=0.15)


def test_self_play_raises_the_share_against_a_frozen_copy_of_the_start(tmp_path):
    """Against its untrained start alone (the league's first member, never replaced), the
    policy's share of the points in its own matches rises from even far beyond what chance
    moves it by: binomial spreads of the two counts, four of them apart."""
    assert ppo.main(["--frames", "3000000", "--envs", "16", "--opponents", "league",
                     "--league-every", "100000", "--validation-every", "100000",
                     "--validation-seeds", "1", "--validation-minutes", "0.1",
                     "--run", str(tmp_path)]) == 0
    history = torch.load(tmp_path / "checkpoint.pt")["history"]
    counted = np.array([record["points"]["league"] for record in history], float)
    first, last = counted[:20].sum(axis=0), counted[-60:].sum(axis=0)
    shares = first[0] / first.sum(), last[0] / last.sum()
    spread = np.sqrt(sum(s * (1 - s) / n.sum() for s, n in zip(shares, (first, last))))
    assert shares[1] - shares[0] > 4 * spread, (shares, spread)


def test_the_entries_ignored_are_never_read(tmp_path):
    ignored = ["score", "opponent_score", "frame"]
    assert ppo.main([*SHORT, "--ignore", ",".join(ignored), "--run", str(tmp_path)]) == 0
    view = len(sandlark.observation_names)
    first = training.read_weights(tmp_path / "best-validation.weights")[:ppo.HIDDEN * view]
    columns = [sandlark.observation_names.index(name) for name in ignored]
    read = np.delete(first.reshape(ppo.HIDDEN, view), columns, axis=1)
    assert not first.reshape(ppo.HIDDEN, view)[:, columns].any() and read.all()


@pytest.mark.parametrize("arguments, message", [
    (["--envs", "3"], "envs must be a multiple"),
    (["--ignore", "height"], "no entry 'height'"),
    (["--opponents", "nobody"], "unknown controller 'nobody'"),
    (["--minibatches", "7"], "minibatches must divide"),
    (["--form", "residual", "--initial-jump-logit", "-3"], "only the plain and guided forms draw"),
    (["--form", "residual", "--jump-cost", "0.1"], "only the plain and guided forms draw"),
    (["--form", "residual", "--width", "128"], "only the plain and guided forms come in other"),
    (["--form", "guided", "--ignore", "score"], "only the plain form reads the view's entries"),
    (["--jump-cost", "-0.1"], "jump_cost must be at least 0"),
    (["--gamma", "1.5"], "gamma must be at most 1"),
    (["--start", "no-such.weights"], "no-such.weights: No such file or directory"),
    (["--start", str(DATA / "champion.weights")], "not the plain form 64 units wide (residual"),
    (["--start", "champion"], "champion is not the plain form 64 units wide (residual"),
    (["--start", str(DATA / "apprentice-plain.weights"), "--width", "128"],
     "not the plain form 128"),
    (["--start", str(DATA / "apprentice-plain.weights"), "--form", "residual"],
     "not the residual form (plain"),
    (["--start", str(DATA / "apprentice-plain.weights"), "--form", "guided"],
     "not the guided form 64 units wide (plain"),
    (["--start", "prediction"], "only the guided form starts from prediction"),
])
def test_bad_settings_are_refused_with_one_line(tmp_path, capsys, arguments, message):
    assert ppo.main([*SHORT, "--run", str(tmp_path / "run"), *arguments]) == 2
    error = capsys.readouterr().err
    assert message in error and error.count("\n") == 1, error
    assert not os.path.exists(tmp_path / "run")  # nothing half-done


def test_ctrl_c_stops_a_run_at_once_even_while_it_validates(tmp_path):
    """Long rollouts (32,000 frames) and long validations (a few hundred matches after every
    update): whenever Ctrl-C comes once the run is under way, it ends within moments with
    status 130, saying where it carries on."""
    run_folder = tmp_path / "run"
    command = [sys.executable, "-m", "sandlark.ppo", "--frames", "1000000", "--envs", "4",
               "--rollout", "2000", "--validation-every", "1", "--validation-seeds", "200",
               "--validation-minutes", "2", "--threads", "2", "--run", str(run_folder)]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 120
    while not run_folder.exists() and time.monotonic() < deadline:
        assert run.poll() is None, run.stderr.read()
        time.sleep(0.05)
    time.sleep(1.0)  # into its first rollout or validation, whichever: both must stop at once
    run.send_signal(signal.SIGINT)
    sent = time.monotonic()
    _, err = run.communicate(timeout=120)
    waited = time.monotonic() - sent
    assert run.returncode == 130, err
    assert "interrupted; " in err and "the same command carries on from" in err
    assert waited < 5, f"{waited:.1f} s to stop"  # one validation alone takes half a minute


def test_a_process_that_ignores_ctrl_c_plays_its_rollout_through():
    """As a run started in the background by a shell, or under nohup, is: the signal is not
    turned into a stop."""
    script = """
import os, signal, threading
import numpy as np
from sandlark import _sandlark
signal.signal(signal.SIGINT, signal.SIG_IGN)
rollouts = _sandlark.Rollouts([("dummy_shooter", "right")] * 2, 4, 5, 1, 1, 2)
threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
weights = np.zeros(_sandlark.policy_forms["plain"], np.float32)
record = rollouts.collect(_sandlark.Policy(weights), 0.0, 3000)
print(int(record["views"][-1].any()))
"""
    run = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=300)
    assert run.returncode == 0 and run.stdout.strip() == "1", run.stderr
