"""Trains a plain network from nothing with PPO (PyTorch): python3 -m sandlark.ppo --help.

The network is the plain form of sandlark.Policy: the whole view, two layers of 64 tanh units,
two outputs (where to run, squashed over the own half; whether to jump, above zero). Here it is
a stochastic policy: a Gaussian over where to run before the squashing, a Bernoulli over the
jump; played as a controller it takes the mean and jumps when the jump is likelier than not. A
second network of the same shape estimates the value. The agent plays half its matches on each
side, each decision held for a few frames, against the opponents named, in batches stepped in
C++ (sandlark.SandlarkVectorEnv). Its reward is +1 for a point won, -1 for one lost, and a small
bonus for each touch of its own (the rally events in info["events"]): points are rare at first,
touches come at once. Every few updates the policy is played deterministically on validation
seeds (never the ones the README's tables use) and the best so far is kept as the run's
weights. The checkpoint after each update carries the networks, the optimiser and the random
generators: the same command carries on from it (its episodes start again).
"""

import argparse
import dataclasses
import json
import os
import sys
import time

import numpy as np

from . import _sandlark
from .env import FRAMES_PER_SECOND, MIRRORED_HALF, SandlarkVectorEnv
from .train import ProgressBar, check_output_folders, run_files, write_weights

PLAIN_PARAMETERS = _sandlark.policy_forms["plain"]
HIDDEN = 64
# Validation seeds: where the best policy is chosen. The README's tables use seeds below 10 000.
FIRST_VALIDATION_SEED = 20_000
FIRST_TRAINING_SEED = 2_000_000


@dataclasses.dataclass(frozen=True)
class Settings:
    frames: int = 20_000_000  # to play in training, all environments together
    envs: int = 32  # matches played at once, half on each side
    hold: int = 4  # frames each decision is held for
    rollout: int = 128  # decisions per environment between updates
    epochs: int = 4
    minibatches: int = 4
    learning_rate: float = 3e-4
    gamma: float = 0.99  # per decision
    lam: float = 0.95
    clip: float = 0.2
    entropy: float = 0.003
    value_coefficient: float = 0.5
    touch_reward: float = 0.1
    opponents: tuple = ("dummy_shooter",)
    validation_every: int = 20  # updates
    validation_seeds: int = 20
    validation_minutes: float = 3.0
    seed: int = 1

    def check(self):
        if self.frames < 1 or self.hold < 1 or self.rollout < 1 or self.epochs < 1:
            raise ValueError("frames, hold, rollout and epochs must be at least 1")
        if self.envs < 2 or self.envs % (2 * len(self.opponents) or 1):
            raise ValueError("envs must be a multiple of twice the number of opponents")
        if self.minibatches < 1 or (self.envs * self.rollout) % self.minibatches:
            raise ValueError("minibatches must divide envs x rollout")
        if not (0 < self.gamma <= 1 and 0 <= self.lam <= 1 and self.clip > 0):
            raise ValueError("gamma in (0, 1], lam in [0, 1], clip above 0")
        if self.learning_rate <= 0 or self.entropy < 0 or self.touch_reward < 0:
            raise ValueError("learning_rate above 0, entropy and touch_reward at least 0")
        if self.validation_every < 1 or self.validation_seeds < 1:
            raise ValueError("validation_every and validation_seeds must be at least 1")
        _sandlark.check_minutes(float(self.validation_minutes))
        if not self.opponents:
            raise ValueError("give at least one opponent")
        for name in self.opponents:
            _sandlark.check_controller(name)

    @property
    def frames_per_update(self):
        return self.envs * self.rollout * self.hold


def networks(torch):
    """The actor (the plain form, layer by layer as sandlark.Policy reads it) and the critic."""
    nn = torch.nn

    def body(outputs):
        return nn.Sequential(nn.Linear(len(_sandlark.plain_input_scale), HIDDEN), nn.Tanh(),
                             nn.Linear(HIDDEN, HIDDEN), nn.Tanh(), nn.Linear(HIDDEN, outputs))

    actor, critic = body(2), body(1)
    with torch.no_grad():  # small last layers: the first actions are near the middle, undecided
        actor[4].weight.mul_(0.01)
        actor[4].bias.zero_()
        critic[4].weight.mul_(0.1)
    return actor, critic


def actor_weights(actor):
    """The actor's weights in sandlark.Policy's order: each layer's rows, then its biases."""
    return np.concatenate([p.detach().numpy().ravel() for layer in (actor[0], actor[2], actor[4])
                           for p in (layer.weight, layer.bias)]).astype(np.float32)


class Agent:
    def __init__(self, settings, torch):
        self.torch = torch
        torch.manual_seed(settings.seed)
        self.actor, self.critic = networks(torch)
        self.log_std = torch.nn.Parameter(torch.zeros(1))  # of where to run, before squashing
        self.parameters = [*self.actor.parameters(), *self.critic.parameters(), self.log_std]
        self.optimiser = torch.optim.Adam(self.parameters, lr=settings.learning_rate, eps=1e-5)
        self.scale = torch.tensor(_sandlark.plain_input_scale)

    def distributions(self, observations):
        torch = self.torch
        out = self.actor(observations / self.scale)
        run = torch.distributions.Normal(out[:, 0], self.log_std.exp().expand(len(out)))
        jump = torch.distributions.Bernoulli(logits=out[:, 1])
        return run, jump

    def value(self, observations):
        return self.critic(observations / self.scale)[:, 0]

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


def as_actions(run, jump):
    """The environment's actions from the sampled ones: (jump, where to run)."""
    half = MIRRORED_HALF / 2
    return np.stack([jump, half + half * np.tanh(run)], axis=1).astype(np.float32)


class Matches:
    """The training matches: for each opponent, a batch on the right and one on the left."""

    def __init__(self, settings):
        per_batch = settings.envs // (2 * len(settings.opponents))
        self.batches = [(SandlarkVectorEnv(per_batch, opponent=name, side=side, max_points=5,
                                           autoreset_mode="same_step"), side)
                        for name in settings.opponents for side in ("right", "left")]
        self.touch_reward = settings.touch_reward
        first = FIRST_TRAINING_SEED + 1000 * settings.seed
        self.observations = np.concatenate(
            [env.reset(seed=first + 100 * i)[0] for i, (env, _) in enumerate(self.batches)])

    def step(self, actions, hold):
        """Plays the actions for `hold` frames: rewards (with the touches' bonus) and which
        environments ended an episode meanwhile."""
        rewards = np.zeros(len(actions))
        ended = np.zeros(len(actions), dtype=bool)
        observations = []
        start = 0
        for env, side in self.batches:
            part = slice(start, start + env.num_envs)
            for _ in range(hold):
                obs, reward, terminated, truncated, info = env.step(actions[part])
                rewards[part] += reward
                ended[part] |= terminated | truncated
                for i, events in enumerate(info["events"]):
                    rewards[start + i] += self.touch_reward * sum(
                        1 for e in events if e["kind"] == "touch" and e["side"] == side)
            observations.append(obs)
            start += env.num_envs
        self.observations = np.concatenate(observations)
        return rewards, ended

    def close(self):
        for env, _ in self.batches:
            env.close()


def validation(weights, settings, threads):
    """The deterministic policy's share of the points against each opponent (both sides)."""
    seeds = list(range(FIRST_VALIDATION_SEED, FIRST_VALIDATION_SEED + settings.validation_seeds))
    points = _sandlark.evaluate_policies(weights[None], list(settings.opponents), seeds,
                                         settings.validation_minutes, threads)[0]
    won, lost = points[..., 0].sum(axis=1), points[..., 1].sum(axis=1)
    return {name: float(won[i] / max(1, won[i] + lost[i]))
            for i, name in enumerate(settings.opponents)}


def validate(agent, state, settings, threads):
    """Plays the current policy on the validation seeds, into the last record; keeps it as the
    best if it is (the later of equals)."""
    weights = actor_weights(agent.actor)
    record = state.history[-1]
    record["validation"] = validation(weights, settings, threads)
    share = float(np.mean(list(record["validation"].values())))
    if state.best is None or share >= state.best["share"]:
        state.best = {"update": state.update, "share": share, "weights": weights.tolist()}


def collect(agent, matches, settings):
    """One rollout: the tensors an update needs, and the mean reward per decision."""
    torch = agent.torch
    n, t = settings.envs, settings.rollout
    observations = np.zeros((t, n, len(_sandlark.plain_input_scale)), np.float32)
    runs, jumps, log_probs, values, rewards, ended = (np.zeros((t, n), np.float32)
                                                      for _ in range(6))
    with torch.no_grad():
        for k in range(t):
            observations[k] = matches.observations
            o = torch.from_numpy(observations[k])
            run, jump = agent.distributions(o)
            run_sample, jump_sample = run.sample(), jump.sample()
            runs[k], jumps[k] = run_sample.numpy(), jump_sample.numpy()
            log_probs[k] = (run.log_prob(run_sample) + jump.log_prob(jump_sample)).numpy()
            values[k] = agent.value(o).numpy()
            rewards[k], ended[k] = matches.step(as_actions(runs[k], jumps[k]), settings.hold)
        last_value = agent.value(torch.from_numpy(matches.observations)).numpy()
    # Generalised advantage estimation, cut where an episode ended.
    advantages = np.zeros((t, n), np.float32)
    running = np.zeros(n, np.float32)
    for k in reversed(range(t)):
        following = last_value if k == t - 1 else values[k + 1]
        going_on = 1.0 - ended[k]
        delta = rewards[k] + settings.gamma * following * going_on - values[k]
        running = delta + settings.gamma * settings.lam * going_on * running
        advantages[k] = running
    returns = advantages + values
    batch = {name: torch.from_numpy(array.reshape(t * n, *array.shape[2:]))
             for name, array in (("observations", observations), ("runs", runs),
                                 ("jumps", jumps), ("log_probs", log_probs),
                                 ("advantages", advantages), ("returns", returns))}
    return batch, float(rewards.mean())


def update(agent, batch, settings, generator):
    """PPO's clipped objective over the rollout, a few epochs of minibatches."""
    torch = agent.torch
    size = len(batch["runs"])
    for _ in range(settings.epochs):
        order = torch.from_numpy(generator.permutation(size))
        for chosen in order.chunk(settings.minibatches):
            advantages = batch["advantages"][chosen]
            advantages = (advantages - advantages.mean()) / (advantages.std() + 1e-8)
            run, jump = agent.distributions(batch["observations"][chosen])
            log_prob = run.log_prob(batch["runs"][chosen]) + jump.log_prob(batch["jumps"][chosen])
            ratio = (log_prob - batch["log_probs"][chosen]).exp()
            clipped = ratio.clamp(1 - settings.clip, 1 + settings.clip)
            policy_loss = -torch.min(ratio * advantages, clipped * advantages).mean()
            value_loss = (agent.value(batch["observations"][chosen]) -
                          batch["returns"][chosen]).pow(2).mean()
            entropy = (run.entropy() + jump.entropy()).mean()
            loss = policy_loss + settings.value_coefficient * value_loss - \
                settings.entropy * entropy
            agent.optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(agent.parameters, 0.5)
            agent.optimiser.step()


@dataclasses.dataclass
class State:
    update: int = 0
    history: list = dataclasses.field(default_factory=list)  # a dict per update
    best: dict = None  # {"update", "share", "weights"} of the best validation so far


def save_checkpoint(path, settings, agent, state, generator):
    torch = agent.torch
    temporary = f"{path}.partial"
    torch.save({"settings": dataclasses.asdict(settings), "agent": agent.state(),
                "update": state.update, "history": json.dumps(state.history),
                "best": state.best, "torch_random": torch.get_rng_state(),
                "numpy_random": generator.bit_generator.state}, temporary)
    os.replace(temporary, path)


def load_checkpoint(path, settings, agent, generator):
    torch = agent.torch
    try:
        saved = torch.load(path)
        stored = dict(saved["settings"], opponents=tuple(saved["settings"]["opponents"]))
        written_with = Settings(**stored)
    except Exception as error:  # torch.load raises many kinds on a foreign file
        raise ValueError(f"{path} is not a checkpoint of sandlark.ppo ({error})") from None
    if written_with != dataclasses.replace(settings, frames=written_with.frames):
        raise ValueError(f"{path} was written with other settings ({stored}); give those, "
                         "or another --run")
    agent.load(saved["agent"])
    torch.set_rng_state(saved["torch_random"])
    generator.bit_generator.state = saved["numpy_random"]
    return State(saved["update"], json.loads(saved["history"]), saved["best"])


def train(settings, checkpoint, threads=None, progress=sys.stderr):
    """Runs (or carries on) PPO to settings.frames; returns the final State and the frames and
    seconds this call played."""
    import torch
    settings.check()
    torch.set_num_threads(1)  # small networks: one thread, and the same numbers on every machine
    threads = threads or os.cpu_count() or 1
    agent = Agent(settings, torch)
    generator = np.random.default_rng(settings.seed)
    state = (load_checkpoint(checkpoint, settings, agent, generator)
             if os.path.exists(checkpoint) else State())
    updates = -(-settings.frames // settings.frames_per_update)
    bar = ProgressBar(settings.frames, progress)
    bar.start(state.update * settings.frames_per_update)
    matches = Matches(settings)
    try:
        while state.update < updates:
            batch, reward = collect(agent, matches, settings)
            update(agent, batch, settings, generator)
            state.update += 1
            record = {"update": state.update, "frames": state.update * settings.frames_per_update,
                      "reward": reward}
            state.history.append(record)
            if state.update % settings.validation_every == 0:
                validate(agent, state, settings, threads)
            save_checkpoint(checkpoint, settings, agent, state, generator)
            bar.show(record["frames"], describe(state), force=True)
        # The end of this call is validated too, but not saved: a run carried on further
        # chooses among the very policies an uninterrupted one would.
        if state.history and "validation" not in state.history[-1]:
            validate(agent, state, settings, threads)
    finally:
        matches.close()
        bar.end()
    return state, bar.frames_played, bar.seconds


def describe(state):
    validated = [r for r in state.history if "validation" in r]
    if not validated:
        return f"reward {state.history[-1]['reward']:+.4f}/decision"
    shares = " ".join(f"{n} {s:.2f}" for n, s in validated[-1]["validation"].items())
    return f"validation: {shares}"


def plot_curve(history, path, settings):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, (upper, lower) = plt.subplots(2, 1, figsize=(7, 6), dpi=100, sharex=True)
    frames = np.array([r["frames"] for r in history]) / 1e6
    rewards = np.array([r["reward"] for r in history]) * settings.hold * FRAMES_PER_SECOND * 60
    upper.plot(frames, rewards, alpha=0.3, linewidth=0.8)
    window = min(20, len(rewards))
    upper.plot(frames[window - 1:], np.convolve(rewards, np.ones(window) / window, "valid"),
               color="C0", label="training reward per minute (sampled actions)")
    upper.legend(loc="lower right")
    validated = [r for r in history if "validation" in r]
    for name in settings.opponents:
        lower.plot([r["frames"] / 1e6 for r in validated],
                   [r["validation"][name] for r in validated], marker=".",
                   label=f"against {name}, validation seeds (deterministic)")
    lower.axhline(0.5, color="grey", linewidth=0.8, linestyle="--")
    lower.set_ylim(0, 1)
    lower.set_ylabel("share of points won")
    lower.set_xlabel("million frames played in training")
    lower.legend(loc="lower right")
    upper.set_title("sandlark.ppo: the plain network from nothing")
    figure.tight_layout()
    temporary = f"{path}.partial.png"
    figure.savefig(temporary)
    plt.close(figure)
    os.replace(temporary, path)


def parse_arguments(argv):
    d = Settings()
    parser = argparse.ArgumentParser(
        prog="python3 -m sandlark.ppo",
        description="Trains sandlark's plain network from nothing with PPO (PyTorch); started "
                    "again with the same command, it carries on from its checkpoint. Writes "
                    "the best policy on the validation seeds as a weights file, a controller "
                    "everywhere one is named.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    option = parser.add_argument
    option("--frames", type=int, default=d.frames,
           help="frames to play in training, all matches together")
    option("--envs", type=int, default=d.envs,
           help="matches played at once, half on each side, split among the opponents")
    option("--hold", type=int, default=d.hold, help="frames each decision is held for")
    option("--rollout", type=int, default=d.rollout,
           help="decisions per match between updates")
    option("--epochs", type=int, default=d.epochs, help="passes over each rollout")
    option("--minibatches", type=int, default=d.minibatches, help="per pass")
    option("--learning-rate", type=float, default=d.learning_rate, help="Adam's")
    option("--gamma", type=float, default=d.gamma, help="discount per decision")
    option("--lam", type=float, default=d.lam, help="GAE's lambda")
    option("--clip", type=float, default=d.clip, help="PPO's ratio clip")
    option("--entropy", type=float, default=d.entropy, help="the entropy bonus's weight")
    option("--touch-reward", type=float, default=d.touch_reward,
           help="reward for each touch of the agent's own (a point is 1)")
    option("--opponents", default=",".join(d.opponents),
           help="comma-separated built-in names, weights files or library paths")
    option("--validation-every", type=int, default=d.validation_every,
           help="updates between validations")
    option("--validation-seeds", type=int, default=d.validation_seeds,
           help=f"matches per opponent in a validation (seeds from {FIRST_VALIDATION_SEED})")
    option("--validation-minutes", type=float, default=d.validation_minutes,
           help="simulated minutes per validation match")
    option("--seed", type=int, default=d.seed, help="of the networks and the serves")
    option("--threads", type=int, default=None,
           help="threads for the validation matches (default: every core)")
    run_files(parser, "runs/ppo-seed-SEED", "apprentice.weights")
    arguments = parser.parse_args(argv)
    settings = Settings(arguments.frames, arguments.envs, arguments.hold, arguments.rollout,
                        arguments.epochs, arguments.minibatches, arguments.learning_rate,
                        arguments.gamma, arguments.lam, arguments.clip, arguments.entropy,
                        0.5, arguments.touch_reward,
                        tuple(n for n in arguments.opponents.split(",") if n),
                        arguments.validation_every, arguments.validation_seeds,
                        arguments.validation_minutes, arguments.seed)
    return arguments, settings


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    arguments, settings = parse_arguments(argv)
    if arguments.threads is not None and arguments.threads < 1:
        print("sandlark.ppo: --threads must be at least 1", file=sys.stderr)
        return 2
    try:
        settings.check()
    except ValueError as error:
        print(f"sandlark.ppo: {error}", file=sys.stderr)
        return 2
    if not check_output_folders(arguments, "sandlark.ppo", f"ppo-seed-{settings.seed}",
                                "checkpoint.pt", "apprentice.weights"):
        return 2
    try:
        import torch  # noqa: F401
    except ImportError:
        print("sandlark.ppo: needs PyTorch (Debian: apt install python3-torch)", file=sys.stderr)
        return 2
    try:
        state, frames, seconds = train(settings, arguments.checkpoint, arguments.threads)
        command = "python3 -m sandlark.ppo " + " ".join(argv)
        best = state.best
        write_weights(arguments.weights, np.array(best["weights"], np.float32),
                      f"{command.strip()} (the best validation: update {best['update']}, "
                      f"share {best['share']:.3f})")
        plot_curve(state.history, arguments.curve, settings)
    except ValueError as error:
        print(f"sandlark.ppo: {error}", file=sys.stderr)
        return 2
    except OSError as error:
        print(f"sandlark.ppo: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"sandlark.ppo: interrupted; the same command carries on from "
              f"{arguments.checkpoint}", file=sys.stderr)
        return 130
    except _sandlark.ControllerForfeit as forfeit:
        print(f"sandlark.ppo: {forfeit}; the last checkpoint, {arguments.checkpoint}, is kept",
              file=sys.stderr)
        return 1
    if frames:
        print(f"{frames:,} frames in {seconds:.1f} s: {frames / seconds:,.0f} frames/s")
    print(f"weights: {arguments.weights}; learning curve: {arguments.curve}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
