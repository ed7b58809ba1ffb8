"""The apprentice's recipe in one command: PPO from the champion's weights, and the run's own
choice as its apprentice.

    PYTHONPATH=build/test/python .venv/bin/python scripts/train_apprentice.py --seed 1 \\
        [--form residual|guided|plain] [--from START] [--run runs/apprentice-seed-1] \\
        [--threads N]

By default the policy is the residual form, the champion's, and one stage trains it from the
champion's weights against the prediction, the champion, `dummy_shooter` and a league of its
own snapshots, its draws narrow (the prediction's play is precise, and wider draws lose most
of its points). With --from prediction the same stage starts from every weight zero, where the
residual form plays exactly as the prediction does; with --form guided --from prediction, from
the guided network fitted first to play as the prediction. With --form plain or guided alone,
the network starts from every weight zero and trains in two stages: the first against the
prediction and its league, the second from the first stage's best validation at a lower
learning rate against the same four as above. Every stage keeps the policy whose deterministic
play did best on its validation seeds, 128 of two minutes against each of its built-ins, often
(that play swings widely from one update to the next, and a short validation chooses the
luckiest draw rather than the best policy); the one stage from a start plays its five best
validations again on 512 seeds of their own and keeps the best there. The run's folder holds
each stage's folder and `apprentice.weights`, the last stage's choice. Started again, the
command carries on where it stopped (each stage from its checkpoint); the same seed gives the
same weights files, byte for byte, on any number of threads.
"""

import argparse
import os
import shutil
import sys

from sandlark import ppo
from sandlark.env import SCORE_AND_CLOCK
from sandlark.training import start_weights

COMMON = ["--envs", "48", "--hold", "2", "--rollout", "256", "--gamma", "0.995", "--anneal",
          "--league-every", "10", "--approach-reward", "1", "--validation-minutes", "2"]
# A policy from nothing explores jumping seldom, and pays for each jump, or it learns to jump
# whenever the ball comes before it learns where to stand.
SELDOM_JUMPS = ["--initial-jump-logit", "-3", "--jump-cost", "0.05"]
# What each network form reads beside it: the plain form not the score and the clock, which the
# guided form's features leave out already.
READS = {"plain": ["--form", "plain", "--ignore", ",".join(SCORE_AND_CLOCK)],
         "guided": ["--form", "guided"], "residual": ["--form", "residual"]}
FIRST = ["--frames", "110592000", "--opponents", "simple_prediction,league",
         "--initial-log-std", "-1", "--validation-every", "200", "--validation-seeds", "64"]
SECOND = ["--frames", "33177600", "--learning-rate", "1e-4",
          "--opponents", "simple_prediction,champion,dummy_shooter,league",
          "--initial-log-std", "-2.5", "--validation-every", "45", "--validation-seeds", "128"]
# From the champion's weights or the prediction's own play, one stage: draws far narrower than
# a second stage's (a spread of e^-4 before squashing: under 20 cm where the guided form runs,
# 5 cm for the residual form), since the prediction's play is precise and wider draws lose most
# of its points; no cost for jumping, which it does when it must; a validation every 15
# updates, where the deterministic play swings from one to the next; and the best few
# validations played again on seeds of their own, the best of them there the choice.
FROM_START = ["--frames", "16588800", "--learning-rate", "1e-4",
              "--opponents", "simple_prediction,champion,dummy_shooter,league",
              "--initial-log-std", "-4", "--validation-every", "15", "--validation-seeds", "128",
              "--finalists", "5", "--finalist-seeds", "512"]
CHAMPION = "champion"  # the residual form's default start: the built-in champion's weights
ONE_STAGE_STARTS = (CHAMPION, ppo.PREDICTION_START)
# A run of a few updates a stage, for a quick look that the recipe runs end to end.
SMOKE = ["--frames", "49152", "--validation-every", "1", "--validation-seeds", "2",
         "--finalist-seeds", "2", "--validation-minutes", "0.1"]


def stage_commands(seed, run, threads=None, smoke=False, start=None, form="residual"):
    """The stages' arguments for sandlark.ppo, and where the last stage's choice goes: for the
    residual form one stage from `start` (the champion's weights by default, the prediction's
    own play, or a weights file of the form); for the guided form one stage from the network
    fitted to play as the prediction (`start` "prediction"); both stages from nothing; or the
    second alone from the weights `start` names."""
    first, second = os.path.join(run, "first-stage"), os.path.join(run, "second-stage")
    extra = [*READS[form], "--seed", str(seed),
             *([] if threads is None else ["--threads", str(threads)])]
    shrink = SMOKE if smoke else []
    if form == "residual" or start == ppo.PREDICTION_START:
        start = start or CHAMPION
        stage = os.path.join(run, f"from-{start}" if start in ONE_STAGE_STARTS else "from-weights")
        # The residual form plays as the prediction from every weight zero, its own start.
        begin = [] if form == "residual" and start == ppo.PREDICTION_START else ["--start", start]
        return ([[*COMMON, *FROM_START, *extra, *shrink, "--run", stage, *begin]],
                os.path.join(stage, "best-validation.weights"))
    stages = [] if start else [[*COMMON, *SELDOM_JUMPS, *FIRST, *extra, *shrink, "--run", first]]
    stages.append([*COMMON, *SELDOM_JUMPS, *SECOND, *extra, *shrink, "--run", second, "--start",
                   start or os.path.join(first, "best-validation.weights")])
    return stages, os.path.join(second, "best-validation.weights")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1, help="the training seed (networks and "
                                                              "serves)")
    parser.add_argument("--run", default=None,
                        help="the run's folder (default runs/apprentice-seed-SEED)")
    parser.add_argument("--threads", type=int, default=None,
                        help="threads stepping the matches (default: what the machine can "
                             "give); the same weights either way")
    parser.add_argument("--form", choices=tuple(READS), default="residual",
                        help="the policy's form: plain, a network over the view alone; "
                             "guided, over the view and the simple prediction's answer; or "
                             "residual, the champion's, adjusting the prediction's own play, "
                             "in one stage (default residual)")
    parser.add_argument("--from", dest="start", default=None, metavar="START",
                        help="where the stage starts: with --form residual, champion (the "
                             "default: the built-in's weights), prediction (every weight "
                             "zero, the prediction's own play) or a weights file of the form; "
                             "with --form guided, prediction (one stage from the network "
                             "fitted to play as the simple prediction); with --form plain or "
                             "guided, a weights file of the form (such as "
                             "data/apprentice-plain.weights, the plain form's) to play the "
                             "second stage alone")
    parser.add_argument("--smoke", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args(argv)
    if arguments.start == ppo.PREDICTION_START and arguments.form == "plain":
        parser.error("--from prediction: the plain form does not read the prediction's answer "
                     "(add --form guided or residual)")
    if arguments.start and arguments.start != ppo.PREDICTION_START:
        try:
            start_weights(arguments.start, arguments.form)
        except ValueError as error:
            parser.error(f"--from: {error}")
    run = arguments.run or os.path.join("runs", f"apprentice-seed-{arguments.seed}")
    os.makedirs(run, exist_ok=True)
    stages, chosen = stage_commands(arguments.seed, run, arguments.threads, arguments.smoke,
                                    arguments.start, arguments.form)
    for stage in stages:
        status = ppo.main(stage)
        if status:
            return status
    shutil.copyfile(chosen, os.path.join(run, "apprentice.weights"))
    print(f"the apprentice: {os.path.join(run, 'apprentice.weights')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
