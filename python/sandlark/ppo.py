"""Trains a sandlark.Policy with PPO (PyTorch): python3 -m sandlark.ppo --help.

Any form of policy: the plain network from nothing (the apprentice: the whole view, two layers
of 64 tanh units or, with --width 128, wider ones; where to run squashed over the own half and
whether to jump) or, in a second stage, from an earlier run's weights; the guided form, the same
network over the residual form's features (the prediction's answer among them); or the residual
form that adjusts the simple prediction (the champion's: how far to run beyond the prediction's
target, how near the ball to jump). Here each is a stochastic policy: a Gaussian over where to
run before its squashing and, for the plain and guided forms, a Bernoulli over the jump (the
residual form's reach is played as it is); as a controller it plays the means. A second network
estimates the value.

The rollouts are played in C++ (sandlark's Rollouts: the network, its draws and the matches on
every core); Python does the update. The agent plays an equal number of matches against each
opponent, half on each side, each decision held for a few frames: controllers, "self" (the
policy on both sides) and "league", its frozen earlier selves, a snapshot every few updates
kept in the run's folder, each episode drawing whom it meets by the league's rule
(sandlark.league). An episode ends after five points or, its ball lying still in a live rally
for three seconds, is cut short. Its reward is +1 for a point won, -1 for one lost, a bonus for
each touch of its own and, if asked, a shaping reward for nearing the ball over its own half, or
the place the simple prediction would run to (the difference of a potential, which leaves the
best policy as it was). Every few updates the policy is played deterministically on validation seeds
(never the ones the README's tables use) against the controllers among the opponents (or, in
self-play alone, the two simplest built-ins) and the best so far is kept as the run's weights;
with --finalists, the few best are played again at the end on seeds of their own, and the best
of them there is kept.
The checkpoint after each update carries the networks, the optimiser, the random generators and
the league's record (its members are their files beside it): the same command carries on from
it (its episodes start again).
"""

import argparse
import dataclasses
import json
import os
import sys
import textwrap

import numpy as np

from . import _sandlark, imitation
from .env import BALL_X, FRAMES_PER_SECOND, PLAYER_X, available_threads, prediction_target
from .env import approach_potential as ball_potential
from .league import RULES, League
from .training import (NETWORK_FORMS, SEEDS, HelpFormatter, ProgressBar, add_setting_options,
                       blas_on_one_thread, check_carried_on, check_settings, describe_validation,
                       keep_if_best, mean_share, opponent_check, recorded_command, run_command,
                       run_files, save_figure, setting, settings_from_arguments,
                       settings_from_record, settings_record, shares, start_weights,
                       validation_seeds, validation_settings, write_run, write_weights)

VIEW = len(_sandlark.plain_input_scale)
WIDTHS = tuple(_sandlark.plain_widths)  # the plain form's units a layer, and so the critic's
HIDDEN = WIDTHS[0]  # the apprentice's
RESIDUAL = _sandlark.residual_form  # its shape and reach, as the C++ policy plays it
PROGRAM = "sandlark.ppo"
FIRST_TRAINING_SEED = SEEDS[PROGRAM]["training"]
MAX_POINTS = 5  # a training episode's
PREDICTION_START = "prediction"  # --start's name for the guided form fitted to the prediction


APPROACH_TARGETS = ("ball", "prediction")
FORMS = ("plain", "guided", "residual")



def check_view_entry(name):
    if name not in _sandlark.observation_names:
        raise ValueError(f"the view has no entry {name!r} to ignore")


VALIDATION = validation_settings(PROGRAM, 20, "updates between validations", 20, 3.0)


@dataclasses.dataclass(frozen=True)
class Settings:
    frames: int = setting(20_000_000, "frames to play in training, all matches together",
                          at_least=1)
    envs: int = setting(32, "matches played at once, half on each side, split among the "
                            "opponents", at_least=2)
    hold: int = setting(4, "frames each decision is held for", at_least=1)
    rollout: int = setting(128, "decisions per match between updates", at_least=1)
    epochs: int = setting(4, "passes over each rollout", at_least=1)
    minibatches: int = setting(4, "per pass", at_least=1)
    learning_rate: float = setting(3e-4, "Adam's", above=0)
    anneal: bool = setting(False, "the learning rate falls linearly to zero at --frames")
    gamma: float = setting(0.99, "discount per decision", above=0, at_most=1)
    lam: float = setting(0.95, "GAE's lambda", at_least=0, at_most=1)
    clip: float = setting(0.2, "PPO's ratio clip", above=0)
    entropy: float = setting(0.003, "the entropy bonus's weight", at_least=0)
    value_coefficient: float = setting(0.5, "the value loss's weight", at_least=0, option=False)
    touch_reward: float = setting(0.1, "reward for each touch of the agent's own (a point is 1)",
                                  at_least=0)
    return_reward: float = setting(
        0.0, "reward for each time the ball, in play, crosses from the own half to the "
             "opponent's after a touch of the player's (a point is 1)", at_least=0)
    jump_cost: float = setting(0.0, "taken from the reward for each jump the player makes (a "
                                    "point is 1)", at_least=0)
    approach_reward: float = setting(
        0.0, "the weight of a shaping reward for nearing the ball over the own half (a "
             "potential's difference: the best policy stays the same)", at_least=0)
    approach_to: str = setting(
        "ball", "what --approach-reward nears: the ball over the own half, or where the simple "
                "prediction would run from the same view", choices=APPROACH_TARGETS)
    opponents: tuple = setting(
        ("dummy_shooter",), "comma-separated, an equal number of matches each (a name given "
        "twice, twice as many): built-in names, weights files or library paths; self (the "
        "policy on both sides); league (its frozen earlier selves)",
        check=opponent_check("self", "league"))
    league_every: int = setting(10, "updates between the league's snapshots (kept in "
                                    "RUN/league)", at_least=1)
    league_rule: str = setting(
        "hardest", "whom each episode against the league meets: every member alike, the "
                   "latest, or the ones the policy does worst against oftener", choices=RULES)
    form: str = setting(
        "plain", "plain: a network over the view alone, from nothing or from weights given; "
                 "guided: the same network over the residual form's features (the view "
                 "without the score and the clock, the prediction's answer among them); "
                 "residual: adjusts the simple prediction, from playing exactly as it does",
        choices=FORMS)
    width: int = setting(HIDDEN, "the plain or guided form's units a layer, and the value "
                                 "network's",
                         choices=WIDTHS)
    ignore: tuple = setting(
        (), "comma-separated view entries the plain form does not read (their weights stay "
            "zero), such as score,opponent_score,frame: training's short episodes never show "
            "them as a long match does", check=check_view_entry)
    initial_log_std: float = setting(0.0, "the Gaussians' spread at the start, before "
                                          "squashing (log)")
    initial_jump_logit: float = setting(
        0.0, "the plain form's jump at the start, as a logit: below zero, the untrained policy "
             "explores jumping seldom rather than at even odds every decision, which keeps it "
             "in the air whenever the ball comes")
    start: str = setting(
        "", "a weights file of the form, such as a snapshot in an earlier run's league, or "
            "a trained built-in's name (apprentice, champion), to start from instead of "
            "nothing (the value network starts afresh); or, for the guided form, "
            f"{PREDICTION_START}: fitted first to play as the simple prediction",
        metavar="WEIGHTS")
    validation_every: int = VALIDATION[0]
    validation_seeds: int = VALIDATION[1]
    validation_minutes: float = VALIDATION[2]
    finalists: int = setting(
        1, "the best validations played again once training ends, on seeds of their own, "
           "and the best of them there kept as the run's choice (1: the best validation as "
           "it is): of many policies, a validation's few seeds overstate the luckiest",
        at_least=1)
    finalist_seeds: int = setting(
        512, f"matches per opponent for each finalist (seeds from "
             f"{SEEDS[PROGRAM]['finalists']})", at_least=1)
    seed: int = setting(1, "of the networks and the serves")

    def check(self):
        check_settings(self)
        if self.envs % (2 * len(self.opponents) or 1):
            raise ValueError("envs must be a multiple of twice the number of opponents")
        if (self.rows * self.rollout) % self.minibatches:
            raise ValueError("minibatches must divide the rows (envs, and once more each "
                             "match against self) x rollout")
        if not self.opponents:
            raise ValueError("give at least one opponent")
        if self.width != HIDDEN and self.form not in NETWORK_FORMS:
            raise ValueError("only the plain and guided forms come in other widths")
        if self.ignore and self.form != "plain":
            raise ValueError("only the plain form reads the view's entries as they are")
        if (self.initial_jump_logit or self.jump_cost) and self.form not in NETWORK_FORMS:
            raise ValueError("only the plain and guided forms draw their jump "
                             "(initial_jump_logit, jump_cost)")
        if self.start == PREDICTION_START and self.form != "guided":
            raise ValueError(f"only the guided form starts from {PREDICTION_START} (it reads "
                             "the prediction's answer)")
        if self.start and self.start != PREDICTION_START:
            start_weights(self.start, self.form, self.start_width)

    @property
    def start_width(self):
        """The units a layer a start file must have: the network forms' width (the residual
        form has one shape)."""
        return self.width if self.form in NETWORK_FORMS else None

    @property
    def validated_against(self):
        """The controllers among the opponents; with none (self-play alone), the two simplest
        built-ins."""
        named = tuple(dict.fromkeys(n for n in self.opponents if n not in ("self", "league")))
        return named or ("dummy_shooter", "simple_prediction")

    @property
    def rows(self):
        """The rollout's rows: one per match, two where the agent plays both sides."""
        return self.envs + self.envs // len(self.opponents) * self.opponents.count("self")

    @property
    def frames_per_update(self):
        return self.envs * self.rollout * self.hold


def networks(torch, form, jump_logit=0.0, width=HIDDEN):
    """The actor (the policy's form, layer by layer as sandlark.Policy reads it) and the
    critic, the plain form's and the critic's layers `width` units each. The actor's last layer
    starts at (about) zero: the plain form waits near the middle, its jump drawn at even odds
    unless `jump_logit` says otherwise; the residual form plays exactly the prediction, its
    untrained start."""
    nn = torch.nn

    def body(inputs, hidden, outputs):
        return nn.Sequential(nn.Linear(inputs, hidden), nn.Tanh(), nn.Linear(hidden, hidden),
                             nn.Tanh(), nn.Linear(hidden, outputs))

    if form in NETWORK_FORMS:
        actor = body(VIEW if form == "plain" else RESIDUAL["features"], width, 2)
    else:
        actor = nn.Sequential(nn.Linear(RESIDUAL["features"], RESIDUAL["hidden"]), nn.Tanh(),
                              nn.Linear(RESIDUAL["hidden"], RESIDUAL["outputs"]))
    critic = body(VIEW, width, 1)
    with torch.no_grad():
        actor[-1].weight.mul_(0.01 if form in NETWORK_FORMS else 0.0)
        actor[-1].bias.zero_()
        if form in NETWORK_FORMS:
            actor[-1].bias[1] = jump_logit
        critic[-1].weight.mul_(0.1)
    return actor, critic


def actor_parameters(actor):
    """The actor's tensors in sandlark.Policy's order: each layer's rows, then its biases."""
    return [p for layer in actor if hasattr(layer, "weight") for p in (layer.weight, layer.bias)]


def actor_weights(actor):
    """The actor's weights as one array, as a weights file and sandlark.Policy hold them."""
    return np.concatenate([p.detach().numpy().ravel()
                           for p in actor_parameters(actor)]).astype(np.float32)


def load_actor_weights(actor, weights, torch):
    """Sets the actor's tensors from weights as actor_weights gives them."""
    offset = 0
    with torch.no_grad():
        for p in actor_parameters(actor):
            p.copy_(torch.from_numpy(weights[offset:offset + p.numel()]).view_as(p))
            offset += p.numel()


def actor_start(settings, torch):
    """The actor's weights at the start of a run, or None where it starts from nothing."""
    if settings.start == PREDICTION_START:
        return imitation.prediction_weights(torch, settings.width)
    if settings.start:
        return start_weights(settings.start, settings.form, settings.start_width)
    return None


class Agent:
    """The two networks and what the actor's outputs mean in each form. Samples are the
    Gaussians' (and the plain form's jump) draws, one row per match."""

    def __init__(self, settings, torch, carried_on=False):
        """`carried_on`: the networks come from a checkpoint next, so the start is neither read
        nor fitted again (the prediction's fit takes half a minute)."""
        self.torch, self.form = torch, settings.form
        start = None if carried_on else actor_start(settings, torch)
        torch.manual_seed(settings.seed)
        self.actor, self.critic = networks(torch, settings.form, settings.initial_jump_logit,
                                           settings.width)
        if start is not None:  # the critic still starts afresh
            load_actor_weights(self.actor, start, torch)
        # One Gaussian: where to run. The residual form's reach is played as its mean: noise
        # on a threshold asked every frame jumps early, and the mean learns to jump late.
        self.log_std = torch.nn.Parameter(torch.full((1,), settings.initial_log_std))
        self._ignore(settings.ignore)
        self.parameters = [*self.actor.parameters(), *self.critic.parameters(), self.log_std]
        self.optimiser = torch.optim.Adam(self.parameters, lr=settings.learning_rate, eps=1e-5)
        self.scale = np.array(_sandlark.plain_input_scale, np.float32)

    def _ignore(self, names):
        """The first layer's weights for the entries named start at zero and get no gradient,
        so Adam never moves them: the policy, in torch and in C++, does not read them."""
        if not names:
            return
        reads = self.torch.ones(VIEW)
        reads[[_sandlark.observation_names.index(name) for name in names]] = 0.0
        first = self.actor[0].weight
        with self.torch.no_grad():
            first.mul_(reads)
        first.register_hook(lambda gradient: gradient * reads)

    def inputs(self, views):
        """The actor's inputs and the critic's for views (NumPy, a row each)."""
        scaled = views / self.scale
        return (scaled if self.form == "plain" else _sandlark.residual_features(views)), scaled

    def _outputs(self, actor_inputs):
        torch = self.torch
        out = self.actor(actor_inputs)
        run = torch.distributions.Normal(out[:, 0], self.log_std.exp().expand(len(out)))
        drawn = self.form in NETWORK_FORMS
        jump = torch.distributions.Bernoulli(logits=out[:, 1]) if drawn else None
        return out, run, jump

    def log_prob_and_entropy(self, actor_inputs, samples):
        _, run, jump = self._outputs(actor_inputs)
        log_prob, entropy = run.log_prob(samples[:, 0]), run.entropy()
        if jump is not None:
            log_prob = log_prob + jump.log_prob(samples[:, 1])
            entropy = entropy + jump.entropy()
        return log_prob, entropy

    def value(self, critic_inputs):
        return self.critic(critic_inputs)[:, 0]

    def state(self):
        return {"actor": self.actor.state_dict(), "critic": self.critic.state_dict(),
                "log_std": self.log_std.detach().clone(),
                "optimiser": self.optimiser.state_dict()}

    def load(self, state):
        self.actor.load_state_dict(state["actor"])
        self.critic.load_state_dict(state["critic"])
        with self.torch.no_grad():
            self.log_std.copy_(state["log_std"])
        self.optimiser.load_state_dict(state["optimiser"])


class Matches:
    """The training matches, played in C++ (sandlark's Rollouts): as many for each opponent,
    half with the agent on the right and half on the left; against "self" it plays both sides
    (two rows of a rollout), against "league" a member drawn from the league each episode."""

    def __init__(self, settings, threads):
        per_opponent = settings.envs // len(settings.opponents)
        self.specs = [(name, "right" if i < per_opponent // 2 else "left")
                      for name in settings.opponents for i in range(per_opponent)]
        self.rollouts = _sandlark.Rollouts(self.specs, settings.hold, MAX_POINTS, settings.seed,
                                           FIRST_TRAINING_SEED + 100_000 * settings.seed,
                                           threads)
        self.rows = self.rollouts.rows
        self.labels = np.array([self.specs[self.rollouts.row_match(r)][0]
                                for r in range(self.rows)])

    def points(self, record):
        """Each opponent's points won and lost by the agent in a rollout (not "self")."""
        counted = {}
        for name in dict.fromkeys(self.labels):
            if name != "self":
                points = record["points"][:, self.labels == name]
                counted[name] = (int((points > 0).sum()), int((points < 0).sum()))
        return counted


def validation(weights, settings, threads, progress=None):
    """The deterministic policy's share of the points against each opponent (both sides).
    progress(done) hears of the matches ended."""
    seeds = validation_seeds(PROGRAM, settings.validation_seeds)
    opponents = settings.validated_against
    points = _sandlark.evaluate_policies(weights[None], list(opponents), seeds,
                                         settings.validation_minutes, threads,
                                         progress=progress)[0]
    return shares(points, opponents)


def validate(agent, state, settings, threads, bar):
    """Plays the current policy on the validation seeds, into the last record, the bar telling
    how far it is; keeps it as the best if it is (the later of equals)."""
    weights = actor_weights(agent.actor)
    record = state.history[-1]
    total = len(settings.validated_against) * settings.validation_seeds
    record["validation"] = validation(
        weights, settings, threads,
        lambda done: bar.show(bar.done, f"validating: {done}/{total} matches"))
    share = mean_share(record["validation"])
    state.best = keep_if_best(state.best, share, ("update", state.update), weights)
    if settings.finalists > 1:
        state.finalists = keep_among_best(
            state.finalists, {"update": state.update, "share": share,
                              "weights": np.asarray(weights).tolist()}, settings.finalists)


def keep_among_best(kept, candidate, count):
    """The `count` best validations so far, best first (the later of equals first), the
    candidate among them if it is one of them."""
    ranked = sorted([*kept, candidate], key=lambda c: (c["share"], c["update"]), reverse=True)
    return ranked[:count]


def choose_among_finalists(state, settings, threads, bar):
    """Plays the best validations again, deterministically, on the finalists' seeds, and keeps
    the best of them there as the run's choice (the later of equals); the shares each had go
    into the last record."""
    seeds = validation_seeds(PROGRAM, settings.finalist_seeds, "finalists")
    opponents = settings.validated_against
    weights = np.array([f["weights"] for f in state.finalists], np.float32)
    total = len(weights) * len(opponents) * len(seeds)
    points = _sandlark.evaluate_policies(
        weights, list(opponents), seeds, settings.validation_minutes, threads,
        progress=lambda done: bar.show(bar.done, f"the finalists: {done}/{total} matches"))
    played = [{"update": f["update"], "validation": f["share"],
               "shares": shares(p, opponents)} for f, p in zip(state.finalists, points)]
    state.history[-1]["finalists"] = played
    means = [mean_share(p["shares"]) for p in played]
    best = max(range(len(played)), key=lambda i: (means[i], played[i]["update"]))
    state.best = {**state.finalists[best], "finalist_share": means[best]}


CAN_JUMP = _sandlark.observation_names.index("can_jump")
RALLY_LIVE = _sandlark.observation_names.index("rally_live")
TOUCHES_USED = _sandlark.observation_names.index("touches_used")


def approach_potential(views, to="ball"):
    """Minus the player's distance, across the court in half-courts, from what it approaches:
    the ball while the ball is over its own half (zero elsewhere), or the prediction's target,
    where the simple prediction would run from the same view (always). Added as
    gamma * potential(next) - potential(now), it shapes without changing which policy is best
    (Ng, Harada and Russell, 1999): it only tells sooner that being under the ball, or where
    it will come down, is what returns it."""
    if to == "prediction":
        return -np.abs(views[..., PLAYER_X] - prediction_target(views)) / _sandlark.half_court
    return ball_potential(views)


def shaping(views, last_views, ended, gamma, to="ball"):
    """gamma * potential(next view) - potential(view) for each decision of a rollout (views
    a decision per row, a match per column); an episode's end has no next view."""
    potential = approach_potential(views, to)
    following = np.concatenate([potential[1:], approach_potential(last_views, to)[None]])
    return (gamma * following * (1.0 - ended) - potential).astype(np.float32)


def jumps_made(views, samples):
    """1 for each decision that jumped, 0 elsewhere: a jump drawn while the player is in the
    air does nothing and costs nothing."""
    return (samples[..., 1] > 0.5) & (views[..., CAN_JUMP] > 0.5)


def returns_made(views, last_views, touches, ended):
    """1 for each decision after which the ball, in play, has crossed from the own half (where
    the view's x is positive) to the opponent's with a touch of the player's on this side: the
    player sent it over (a serve drifting over is not a return). An episode's end has no next
    view."""
    following = np.concatenate([views[1:], last_views[None]])
    touched = (views[..., TOUCHES_USED] > 0) | (touches > 0)
    return ((views[..., BALL_X] > 0) & (following[..., BALL_X] < 0) & touched
            & (following[..., RALLY_LIVE] > 0.5) & (ended < 0.5))


def decision_rewards(record, ended, settings):
    """Each decision's reward: its points, its touches and returns, the approach shaping and
    the cost of its jump."""
    rewards = record["points"] + settings.touch_reward * record["touches"]
    if settings.return_reward:
        rewards = rewards + settings.return_reward * returns_made(
            record["views"], record["last_views"], record["touches"], ended)
    if settings.approach_reward:
        rewards = rewards + settings.approach_reward * shaping(
            record["views"], record["last_views"], ended, settings.gamma, settings.approach_to)
    if settings.jump_cost:
        rewards = rewards - settings.jump_cost * jumps_made(record["views"], record["samples"])
    return rewards


def collect(agent, matches, settings, league):
    """One rollout, played in C++ with the actor's current weights: the tensors an update
    needs, the mean reward per decision, and the points against each opponent."""
    torch = agent.torch
    t, n = settings.rollout, matches.rows
    if league is not None:
        matches.rollouts.set_league([_sandlark.Policy(m) for m in league.members],
                                    league.chances().tolist())
    record = matches.rollouts.collect(_sandlark.Policy(actor_weights(agent.actor)),
                                      float(agent.log_std.detach()[0]), t)
    actor_inputs, critic_inputs = agent.inputs(record["views"].reshape(t * n, VIEW))
    ended = record["ended"].astype(np.float32)
    rewards = decision_rewards(record, ended, settings)
    with torch.no_grad():
        values = agent.value(torch.from_numpy(critic_inputs)).numpy().reshape(t, n)
        last_value = agent.value(torch.from_numpy(agent.inputs(record["last_views"])[1])).numpy()
    if league is not None:
        league.count(record["member"], record["points"])
    # Generalised advantage estimation, cut where an episode ended. An episode cut short by a
    # stall is not a game's end: what would have followed is valued as the still scene it
    # stopped in (otherwise a policy that stalls when behind would be paid for it).
    stalled = record["stalled"]
    advantages = np.zeros((t, n), np.float32)
    running = np.zeros(n, np.float32)
    for k in reversed(range(t)):
        going_on = 1.0 - ended[k]
        following = last_value if k == t - 1 else values[k + 1]
        following = np.where(stalled[k], values[k], following * going_on)
        delta = rewards[k] + settings.gamma * following - values[k]
        running = delta + settings.gamma * settings.lam * going_on * running
        advantages[k] = running
    returns = advantages + values
    batch = {"actor_inputs": torch.from_numpy(np.ascontiguousarray(actor_inputs)),
             "critic_inputs": torch.from_numpy(critic_inputs),
             "samples": torch.from_numpy(record["samples"].reshape(t * n, 2)),
             "log_probs": torch.from_numpy(record["log_probs"].reshape(t * n)),
             "advantages": torch.from_numpy(advantages.reshape(t * n)),
             "returns": torch.from_numpy(returns.reshape(t * n).astype(np.float32))}
    return batch, float(rewards.mean()), matches.points(record)


def update(agent, batch, settings, generator):
    """PPO's clipped objective over the rollout, a few epochs of minibatches."""
    torch = agent.torch
    size = len(batch["returns"])
    for _ in range(settings.epochs):
        order = torch.from_numpy(generator.permutation(size))
        for chosen in order.chunk(settings.minibatches):
            advantages = batch["advantages"][chosen]
            advantages = (advantages - advantages.mean()) / (advantages.std() + 1e-8)
            log_prob, entropy = agent.log_prob_and_entropy(batch["actor_inputs"][chosen],
                                                           batch["samples"][chosen])
            ratio = (log_prob - batch["log_probs"][chosen]).exp()
            clipped = ratio.clamp(1 - settings.clip, 1 + settings.clip)
            policy_loss = -torch.min(ratio * advantages, clipped * advantages).mean()
            value_loss = (agent.value(batch["critic_inputs"][chosen]) -
                          batch["returns"][chosen]).pow(2).mean()
            loss = policy_loss + settings.value_coefficient * value_loss - \
                settings.entropy * entropy.mean()
            agent.optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(agent.parameters, 0.5)
            agent.optimiser.step()


@dataclasses.dataclass
class State:
    update: int = 0
    history: list = dataclasses.field(default_factory=list)  # a dict per update
    best: dict = None  # {"update", "share", "weights"} of the best validation so far
    finalists: list = dataclasses.field(default_factory=list)  # the few best, best first
    league: League = None  # when the agent meets the league
    final: np.ndarray = None  # the last update's weights, once the call ends


def save_checkpoint(path, settings, agent, state, generator):
    torch = agent.torch
    temporary = f"{path}.partial"
    torch.save({"settings": settings_record(settings), "agent": agent.state(),
                "update": state.update, "history": state.history,
                "best": state.best, "finalists": state.finalists,
                "league": state.league and state.league.state(),
                "torch_random": torch.get_rng_state(),
                "numpy_random": generator.bit_generator.state}, temporary)
    os.replace(temporary, path)


def league_folder(checkpoint):
    """Where the league's snapshots are written and read again: beside the checkpoint."""
    return os.path.join(os.path.dirname(checkpoint), "league")


def load_checkpoint(path, settings, agent, generator):
    torch = agent.torch
    try:
        saved = torch.load(path)
        written_with = settings_from_record(Settings, saved["settings"])
    except Exception as error:  # torch.load raises many kinds on a foreign file
        raise ValueError(f"{path} is not a checkpoint of sandlark.ppo ({error})") from None
    check_carried_on(path, written_with, settings, "frames")
    agent.load(saved["agent"])
    torch.set_rng_state(saved["torch_random"])
    generator.bit_generator.state = saved["numpy_random"]
    league = saved["league"] and League.from_state(saved["league"], league_folder(path))
    history = saved["history"]
    if isinstance(history, str):  # the JSON text of older runs
        history = json.loads(history)
    return State(saved["update"], history, saved["best"], saved.get("finalists", []), league)


def train(settings, checkpoint, threads=None, progress=sys.stderr):
    """Runs (or carries on) PPO to settings.frames; returns the final State and the frames and
    seconds this call played."""
    import torch
    settings.check()
    torch.set_num_threads(1)  # small networks: one thread, and the same numbers on every machine
    with blas_on_one_thread():  # the cores are the matches'
        return _train(settings, checkpoint, threads, progress, torch)


def _train(settings, checkpoint, threads, progress, torch):
    threads = threads or available_threads()
    carried_on = os.path.exists(checkpoint)
    agent = Agent(settings, torch, carried_on)
    generator = np.random.default_rng(settings.seed)
    state = load_checkpoint(checkpoint, settings, agent, generator) if carried_on else State()
    snapshots = league_folder(checkpoint)
    if "league" in settings.opponents and state.league is None:
        state.league = League(settings.league_rule)
        state.league.add(actor_weights(agent.actor), 0, snapshots)  # the start
    updates = -(-settings.frames // settings.frames_per_update)
    bar = ProgressBar(settings.frames, progress)
    bar.start(state.update * settings.frames_per_update)
    matches = Matches(settings, threads)
    try:
        while state.update < updates:
            if settings.anneal:
                for group in agent.optimiser.param_groups:
                    group["lr"] = settings.learning_rate * (1 - state.update / updates)
            batch, reward, points = collect(agent, matches, settings, state.league)
            update(agent, batch, settings, generator)
            state.update += 1
            record = {"update": state.update, "frames": state.update * settings.frames_per_update,
                      "reward": reward, "points": points}
            if state.league is not None and state.update % settings.league_every == 0:
                # Its recent shares against each member, as they stood when it grew.
                record["league"] = state.league.shares().tolist()
                state.league.add(actor_weights(agent.actor), state.update, snapshots)
            state.history.append(record)
            if state.update % settings.validation_every == 0:
                validate(agent, state, settings, threads, bar)
            save_checkpoint(checkpoint, settings, agent, state, generator)
            bar.show(record["frames"], describe(state), force=True)
        # The end of this call is validated too, but not saved: a run carried on further
        # chooses among the very policies an uninterrupted one would.
        validated_at_the_end = state.history and "validation" not in state.history[-1]
        if validated_at_the_end:
            validate(agent, state, settings, threads, bar)
        if state.finalists and "finalists" not in state.history[-1]:
            choose_among_finalists(state, settings, threads, bar)
            if not validated_at_the_end:  # saved, the end's validation would join later choices
                save_checkpoint(checkpoint, settings, agent, state, generator)
    except KeyboardInterrupt as interrupt:
        interrupt.state = state  # what the run has, for its files
        raise
    finally:
        state.final = np.array(actor_weights(agent.actor), np.float32)
        bar.end()
    return state, bar.frames_played, bar.seconds


def describe_choice(best):
    """What the run's choice is, for its weights file's first line."""
    if "finalist_share" in best:
        return (f"the best finalist: update {best['update']}, share {best['finalist_share']:.3f} "
                f"on the finalists' seeds, {best['share']:.3f} in validation")
    return f"the best validation: update {best['update']}, share {best['share']:.3f}"


def describe(state):
    validated = [r for r in state.history if "validation" in r]
    if not validated:
        return f"reward {state.history[-1]['reward']:+.4f}/decision"
    return f"validation: {describe_validation(validated[-1]['validation'])}"


def plot_curve(history, path, settings):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, (upper, middle, lower) = plt.subplots(3, 1, figsize=(7, 8.5), dpi=100, sharex=True)
    frames = np.array([r["frames"] for r in history]) / 1e6
    decisions_a_minute = 60 * FRAMES_PER_SECOND / settings.hold
    rewards = np.array([r["reward"] for r in history]) * decisions_a_minute
    upper.plot(frames, rewards, alpha=0.3, linewidth=0.8)
    window = min(20, len(rewards))
    upper.plot(frames[window - 1:], np.convolve(rewards, np.ones(window) / window, "valid"),
               color="C0", label="training reward a match-minute (sampled actions, shaping too)")
    upper.legend(loc="lower right")
    plot_training_shares(middle, history, frames, window)
    validated = [r for r in history if "validation" in r]
    frames_at = {r["update"]: r["frames"] / 1e6 for r in history}
    finalists = next((r["finalists"] for r in reversed(history) if "finalists" in r), [])
    for colour, name in enumerate(settings.validated_against):
        lower.plot([r["frames"] / 1e6 for r in validated],
                   [r["validation"][name] for r in validated], marker=".", color=f"C{colour}",
                   label=f"against {name}, validation seeds (deterministic)")
        if finalists:
            lower.plot([frames_at[f["update"]] for f in finalists],
                       [f["shares"][name] for f in finalists], "D", color=f"C{colour}",
                       markerfacecolor="none")
    if finalists:
        lower.plot([], [], "D", color="grey", markerfacecolor="none",
                   label="the finalists, played again on their own seeds")
    lower.axhline(0.5, color="grey", linewidth=0.8, linestyle="--")
    lower.set_ylim(0, 1)
    lower.set_ylabel("share of points won")
    lower.set_xlabel("million frames played in training")
    lower.legend(loc="lower right")
    title = f"sandlark.ppo: the {settings.form} form against {', '.join(settings.opponents)}"
    if settings.start:
        title += f", from {os.path.basename(settings.start)}"
    upper.set_title("\n".join(textwrap.wrap(title, 90)), fontsize=10)  # a long list of opponents
    save_figure(figure, path)


def plot_training_shares(axes, history, frames, window):
    """The agent's share of the points in training against each opponent (sampled actions,
    over the last `window` updates), and, where the league grew, against each of its members."""
    for name in history[-1]["points"]:
        won = np.array([r["points"][name][0] for r in history], float)
        lost = np.array([r["points"][name][1] for r in history], float)
        kernel = np.ones(window)
        played = np.convolve(won + lost, kernel, "valid")
        # Where no point was played the line breaks off (a share of nothing is not zero).
        share = np.divide(np.convolve(won, kernel, "valid"), played,
                          out=np.full(len(played), np.nan), where=played > 0)
        axes.plot(frames[window - 1:], share, label=f"against {name}")
    grown = [(f, r["league"]) for f, r in zip(frames, history) if r.get("league")]
    if grown:
        axes.scatter([f for f, shares in grown for _ in shares],
                     [s for _, shares in grown for s in shares], s=4, color="grey", alpha=0.4,
                     label="against each league member, when the league grew")
    axes.axhline(0.5, color="grey", linewidth=0.8, linestyle="--")
    axes.set_ylim(0, 1.25)  # room for the legend above the shares
    axes.set_yticks([0, 0.25, 0.5, 0.75, 1])
    axes.set_ylabel("training share")
    axes.legend(loc="upper left", fontsize="small", ncol=2)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m sandlark.ppo",
        description="Trains a sandlark.Policy with PPO (PyTorch): the plain form from nothing "
                    "(or, given --start, from an earlier run's weights) or the residual form "
                    "from the simple prediction. Started again with the "
                    "same command, it carries on from its checkpoint (its matches start "
                    "afresh, so the weights differ from an uninterrupted run's). Writes the "
                    "policy that did best on the validation seeds as a weights file, a "
                    "controller everywhere one is named.",
        formatter_class=HelpFormatter)
    add_setting_options(parser, Settings)
    parser.add_argument("--threads", type=int, default=None,
                        help="threads stepping the matches (default: the cores the machine's load "
                             "leaves free); the same "
                             "numbers either way")
    run_files(parser, "runs/ppo-seed-SEED", "best-validation.weights")
    arguments = parser.parse_args(argv)
    return arguments, settings_from_arguments(Settings, arguments)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    arguments, settings = parse_arguments(argv)
    try:
        import torch  # noqa: F401
    except ImportError:
        print("sandlark.ppo: needs PyTorch (Debian: apt install python3-torch)", file=sys.stderr)
        return 2

    command = recorded_command(PROGRAM, argv)

    def write(state):
        best = state.best
        write_run(arguments, state.history, command,
                  best and (np.array(best["weights"], np.float32), describe_choice(best)),
                  (state.final, f"the last update's, update {state.update}"))
        plot_curve(state.history, arguments.curve, settings)

    def train_and_write():
        state, frames, seconds = train(settings, arguments.checkpoint, arguments.threads)
        write(state)
        return frames, seconds

    return run_command(PROGRAM, arguments, settings, f"ppo-seed-{settings.seed}",
                       "checkpoint.pt", train_and_write, write)


if __name__ == "__main__":
    sys.exit(main())
