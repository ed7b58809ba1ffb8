"""The league table: every built-in and the controllers named (weights files, libraries) meet
each other in the arena's tournament on held-out seeds, both sides of each seed; prints the
arena's ranking and draws it as a picture, the head-to-head shares beside it.

    python3 scripts/league_table.py --arena build/arena/sandlark-arena \\
        --seeds 5001-5060 --minutes 5 --picture docs/league-table.png [CONTROLLER ...]
"""

import argparse
import json
import os
import subprocess
import sys

BUILT_INS = ["dummy_shooter", "simple_prediction", "champion", "apprentice"]


def play(arena, controllers, seeds, minutes):
    """The tournament's match and standing records, from the arena's --json."""
    command = [arena, "--tournament", *controllers, "--seeds", seeds, "--minutes", str(minutes),
               "--json"]
    played = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if played.returncode != 0:
        raise SystemExit(f"league_table: {played.stderr.strip() or 'the arena failed'}")
    records = [json.loads(line) for line in played.stdout.splitlines() if line.strip()]
    return ([r for r in records if r["type"] == "match"],
            [r for r in records if r["type"] == "standing"])


def head_to_head(matches, names):
    """shares[i][j]: the share of the points between names[i] and names[j] won by names[i]
    (None where they played none)."""
    won = {(a, b): 0 for a in names for b in names}
    for match in matches:
        won[match["left"], match["right"]] += match["left_points"]
        won[match["right"], match["left"]] += match["right_points"]
    return [[won[a, b] / (won[a, b] + won[b, a]) if a != b and won[a, b] + won[b, a] else None
             for b in names] for a in names]


def table_text(standings, seeds, minutes):
    lines = [f"seeds {seeds}, each from both sides; {minutes:g} minutes a match", "",
             f"{'rank':>4s}  {'controller':34s} {'head to heads':>13s} {'points':>7s} "
             f"{'share':>6s}  95 % interval"]
    for s in standings:
        # With one seed the interval has no spread to measure: the arena gives none.
        interval = "n/a" if s["low"] is None else f"{s['low']:.3f} to {s['high']:.3f}"
        lines.append(f"{s['rank']:4d}  {s['controller'][:34]:34s} {s['head_to_heads_won']:13.1f} "
                     f"{s['points_won']:7d} {s['share']:6.3f}  {interval}")
    return "\n".join(lines)


def draw(path, standings, shares, seeds, minutes):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    names = [os.path.basename(s["controller"]) for s in standings]
    count = len(names)
    figure, (ranking, grid) = plt.subplots(
        1, 2, figsize=(4 + 1.6 * count, 1.2 + 0.6 * count), dpi=100,
        gridspec_kw={"width_ratios": [1, 1.3]})
    rows = range(count)
    shares_won = [s["share"] for s in standings]
    errors = [[0.0 if s["low"] is None else s["share"] - s["low"] for s in standings],
              [0.0 if s["high"] is None else s["high"] - s["share"] for s in standings]]
    ranking.barh(rows, shares_won, xerr=errors, color="C0", capsize=3)
    ranking.set_yticks(rows, [f"{s['rank']}. {n}" for s, n in zip(standings, names)])
    ranking.invert_yaxis()
    ranking.set_xlim(0, 1)
    ranking.set_xlabel("share of all its points won (95 % interval)")
    matrix = [[float("nan") if v is None else v for v in row] for row in shares]
    grid.imshow(matrix, cmap="RdYlGn", vmin=0, vmax=1)
    for i in rows:
        for j in rows:
            if i != j:
                text = "no points" if shares[i][j] is None else f"{shares[i][j]:.2f}"
                grid.text(j, i, text, ha="center", va="center", fontsize=9 if count < 7 else 7)
    grid.set_xticks(rows, [f"{i + 1}" for i in rows])
    grid.set_yticks(rows, [f"{i + 1}" for i in rows])
    grid.set_xlabel("against")
    grid.set_title("head to head: the row's share", fontsize=10)
    figure.suptitle(f"League table: seeds {seeds}, both sides, {minutes:g} minutes a match",
                    fontsize=11)
    figure.tight_layout()
    temporary = f"{path}.partial.png"
    figure.savefig(temporary)
    plt.close(figure)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("controllers", nargs="*",
                        help="weights files or libraries beside the built-ins")
    parser.add_argument("--arena", default="build/arena/sandlark-arena",
                        help="the arena to play in (scripts/arena.sh builds it there)")
    parser.add_argument("--seeds", default="5001-5060", help="held out from every training")
    parser.add_argument("--minutes", type=float, default=5.0)
    parser.add_argument("--picture", default=None, help="a PNG of the table")
    arguments = parser.parse_args(argv)
    names = BUILT_INS + arguments.controllers
    matches, standings = play(arguments.arena, names, arguments.seeds, arguments.minutes)
    print(table_text(standings, arguments.seeds, arguments.minutes))
    if arguments.picture:
        ranked = [s["controller"] for s in standings]
        draw(arguments.picture, standings, head_to_head(matches, ranked), arguments.seeds,
             arguments.minutes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
