/*
 * Plans matches, reduces their results to rows of points and ranks the entrants from those rows.
 * round_robin or schedule gives pairings, jobs_for makes them playable, and rows_of joins the
 * results to the pairings again by position. Entrants are indexes into one common list throughout.
 * rank then scores each by head-to-heads won and by mean share, and the table and the JSON lines
 * both print its order. counted_points is the single place where a forfeit turns into points, so
 * totals, shares and head-to-heads agree on it.
 */
#include "sandlark/workbench/ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "sandlark/text.h"

namespace sandlark {

namespace {

// The seeds the rows were played on, in order: the unit of every interval.
std::vector<std::uint32_t> seeds_of(std::span<const MatchRow> rows) {
    // Sorted and without duplicates, as the binary search in per_seed_points needs.
    std::vector<std::uint32_t> seeds;
    for (const MatchRow& r : rows) seeds.push_back(r.seed);
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
    return seeds;
}

// Each opponent's points won and lost by `entrant` on each seed, both sides together.
std::vector<SeedPoints> per_seed_points(std::size_t entrants, std::span<const MatchRow> rows,
                                        std::span<const std::uint32_t> seeds, std::size_t entrant) {
    std::vector<SeedPoints> by_opponent(
        entrants, {std::vector<double>(seeds.size()), std::vector<double>(seeds.size())});
    for (const MatchRow& r : rows) {
        if (r.left != entrant && r.right != entrant) continue;
        // The seed's place in the sorted list. Each row's seed must be in `seeds`, which holds
        // since rank takes both from the same rows.
        const auto s = static_cast<std::size_t>(
            std::lower_bound(seeds.begin(), seeds.end(), r.seed) - seeds.begin());
        const auto [left_won, right_won] = counted_points(r);
        const bool on_the_left = r.left == entrant;
        // Filed under the other controller, whichever side it played, so matches on both sides of
        // a seed add up in one place.
        SeedPoints& points = by_opponent[on_the_left ? r.right : r.left];
        points.won[s] += on_the_left ? left_won : right_won;
        points.lost[s] += on_the_left ? right_won : left_won;
    }
    return by_opponent;
}

// The standing's head-to-heads won, and its share and interval: the mean of its head-to-head
// shares over the opponents it met, the seed the unit. Every opponent weighs the same.
void score_standing(Standing& s, std::size_t entrants, std::span<const MatchRow> rows,
                    std::span<const std::uint32_t> seeds) {
    std::vector<SeedPoints> by_opponent = per_seed_points(entrants, rows, seeds, s.entrant);
    std::vector<SeedPoints> met;
    for (std::size_t other = 0; other < entrants; ++other) {
        const SeedPoints& points = by_opponent[other];
        const double won = std::accumulate(points.won.begin(), points.won.end(), 0.0);
        const double lost = std::accumulate(points.lost.begin(), points.lost.end(), 0.0);
        // Skips the entrant itself and opponents with whom no point was played, whose share would
        // be 0 / 0.
        if (other == s.entrant || won + lost == 0.0) continue;
        const double share = won / (won + lost);  // head_to_head's
        // More than half of the points wins the head-to-head, exactly half counts 0.5 for each of
        // the two.
        s.head_to_heads_won += share > 0.5 ? 1.0 : share == 0.5 ? 0.5 : 0.0;
        // Moving is fine here, as the sums are taken and this opponent is not looked at again.
        met.push_back(std::move(by_opponent[other]));
    }
    // With no opponent met, share and interval keep the values a new Standing has.
    if (met.empty()) return;
    const Interval interval = mean_share_interval(met);
    s.share = interval.value;
    s.low = interval.low;
    s.high = interval.high;
}

// Both texts are 14 characters wide, so the points column after them stays aligned when there is
// no interval.
std::string interval_text(double low, double high) {
    if (std::isnan(low)) return "  n/a to   n/a";
    return format("%.3f to %.3f", low, high);
}

// JSON has no NaN, so a missing bound becomes null.
std::string json_number(double value) {
    return std::isnan(value) ? "null" : format("%.4f", value);
}

// A negative share is head_to_head's sign for "no points between them". Both forms are 7
// characters wide, like the column numbers above them.
std::string cell(double share) {
    return share < 0 ? "      -" : format(" %6.3f", share);
}

}  // namespace

// A forfeit gives all points played to the other side, and at least one, so that a forfeit at 0:0
// still counts as a loss. If the left forfeits at 3:2 the result is 0:5, at 0:0 it is 0:1.
std::pair<int, int> counted_points(const MatchRow& r) {
    if (!r.forfeited) return {r.left_points, r.right_points};
    const int all = std::max(1, r.left_points + r.right_points);
    return r.forfeited_left ? std::pair{0, all} : std::pair{all, 0};
}

MatchRow row_of(const MatchResult& r, std::size_t left, std::size_t right) {
    return {left,
            right,
            r.stats.left_points,
            r.stats.right_points,
            r.forfeit.has_value(),
            r.forfeit.has_value() && r.forfeit->left,
            r.job.seed};
}

// Goes over ordered pairs, so two entrants meet twice on each seed, once on either side: 3
// entrants on 2 seeds make 3 * 2 * 2 = 12 matches.
std::vector<Pairing> round_robin(std::size_t entrants, std::span<const std::uint32_t> seeds) {
    std::vector<Pairing> pairings;
    for (std::size_t i = 0; i < entrants; ++i) {
        for (std::size_t j = 0; j < entrants; ++j) {
            if (i == j) continue;
            for (const std::uint32_t seed : seeds) pairings.push_back({i, j, seed});
        }
    }
    return pairings;
}

std::vector<Pairing> schedule(std::span<const std::size_t> entrants,
                              std::span<const std::size_t> opponents,
                              std::span<const std::uint32_t> seeds, Sides sides) {
    std::vector<Pairing> pairings;
    for (const std::size_t entrant : entrants) {
        for (const std::size_t opponent : opponents) {
            for (const std::uint32_t seed : seeds) {
                // Alternating puts the entrant on the right for even seeds, so seeds 1 to 4 give
                // left, right, left, right. For Sides::both this is false, and the swapped match
                // is added below.
                const bool on_the_right = sides == Sides::alternating && seed % 2 == 0;
                pairings.push_back(on_the_right ? Pairing{opponent, entrant, seed}
                                                : Pairing{entrant, opponent, seed});
                if (sides == Sides::both) pairings.push_back({opponent, entrant, seed});
            }
        }
    }
    return pairings;
}

// The jobs point into `entrants`, which must stay in place and alive until they have been played.
std::vector<MatchJob> jobs_for(std::span<const Pairing> pairings,
                               std::span<const NamedController> entrants, double minutes) {
    std::vector<MatchJob> jobs;
    for (const Pairing& p : pairings) {
        jobs.push_back({&entrants[p.left], &entrants[p.right], p.seed, minutes});
    }
    return jobs;
}

// Result i must belong to pairing i: the indexes come from the pairing, the points and seed from
// the result. There may be fewer results than pairings, but not more.
std::vector<MatchRow> rows_of(std::span<const Pairing> pairings,
                              std::span<const MatchResult> results) {
    std::vector<MatchRow> rows;
    for (std::size_t i = 0; i < results.size(); ++i) {
        rows.push_back(row_of(results[i], pairings[i].left, pairings[i].right));
    }
    return rows;
}

// Until the sort, standings[i] belongs to entrant i, which the loops over the rows rely on;
// afterwards only the `entrant` field tells whose it is. Points are summed over all matches, while
// score_standing weighs opponents equally, so the share can differ from points won over points
// played.
std::vector<Standing> rank(std::size_t entrants, std::span<const MatchRow> rows) {
    std::vector<Standing> standings(entrants);
    for (std::size_t i = 0; i < entrants; ++i) standings[i].entrant = i;
    for (const MatchRow& r : rows) {
        Standing& left = standings[r.left];
        Standing& right = standings[r.right];
        const auto [left_won, right_won] = counted_points(r);
        left.points_won += left_won;
        right.points_won += right_won;
        left.points_played += left_won + right_won;
        right.points_played += left_won + right_won;
    }
    const std::vector<std::uint32_t> seeds = seeds_of(rows);
    for (Standing& s : standings) score_standing(s, entrants, rows, seeds);
    // Ties in head-to-heads fall to the higher share; if that is equal too, the stable sort keeps
    // the entrants in their given order.
    std::stable_sort(standings.begin(), standings.end(), [](const Standing& a, const Standing& b) {
        if (a.head_to_heads_won != b.head_to_heads_won)
            return a.head_to_heads_won > b.head_to_heads_won;
        return a.share > b.share;
    });
    return standings;
}

// The share of the points between a and b that a won, both sides together, or -1 if there were
// none. If a wins 5:3 on the left and draws 4:4 on the right, that is 9 / 16 = 0.5625.
double head_to_head(std::span<const MatchRow> rows, std::size_t a, std::size_t b) {
    int won = 0;
    int played = 0;
    for (const MatchRow& r : rows) {
        const std::size_t left = r.left;
        const std::size_t right = r.right;
        const auto [left_won, right_won] = counted_points(r);
        if (left == a && right == b) won += left_won;
        if (left == b && right == a) won += right_won;
        if ((left == a && right == b) || (left == b && right == a)) played += left_won + right_won;
    }
    return played > 0 ? static_cast<double>(won) / played : -1.0;
}

std::string tournament_table(std::span<const std::string> names, std::span<const MatchRow> rows) {
    int width = static_cast<int>(std::string_view("controller").size());
    for (const std::string& name : names) {
        // Measured on the printable form, the one the rows print, or the columns would shift for
        // names with escaped characters.
        width = std::max(width, static_cast<int>(printable(name).size()));
    }
    std::string text =
        format("rank  %-*s  head to heads won  points won  95 %% interval    of points\n", width,
               "controller");
    const std::vector<Standing> standings = rank(names.size(), rows);
    for (std::size_t place = 0; place < standings.size(); ++place) {
        const Standing& s = standings[place];
        text += format("%4zu  %-*s  %17.1f  %10.3f  %s  %9d\n", place + 1, width,
                       printable(names[s.entrant]).c_str(), s.head_to_heads_won, s.share,
                       interval_text(s.low, s.high).c_str(), s.points_played);
    }
    // The matrix in the ranking's order, so that a number names one controller in both.
    text +=
        "\nhead to head: share of the points between the two won by the row's controller, by "
        "rank\n";
    text += "       ";
    for (std::size_t place = 0; place < standings.size(); ++place) {
        text += format(" %6zu", place + 1);
    }
    text += '\n';
    for (std::size_t row = 0; row < standings.size(); ++row) {
        const std::size_t i = standings[row].entrant;
        text += format("%6zu ", row + 1);
        for (const Standing& column : standings) {
            const std::size_t j = column.entrant;
            // The diagonal gets the same -1 as a pair without points, and so prints as a dash.
            text += cell(i == j ? -1.0 : head_to_head(rows, i, j));
        }
        text += "  " + printable(names[i]) + '\n';
    }
    return text;
}

// One JSON object a line, in ranking order. Names go through json_string, which supplies the
// quotes, hence the bare %s in the format.
std::string tournament_json(std::span<const std::string> names, std::span<const MatchRow> rows) {
    std::string text;
    const std::vector<Standing> standings = rank(names.size(), rows);
    for (std::size_t place = 0; place < standings.size(); ++place) {
        const Standing& s = standings[place];
        text += format(
            "{\"type\": \"standing\", \"rank\": %zu, \"controller\": %s, "
            "\"head_to_heads_won\": %.1f, \"points_won\": %d, "
            "\"points_played\": %d, \"share\": %.4f, \"low\": %s, \"high\": %s}\n",
            place + 1, json_string(names[s.entrant]).c_str(), s.head_to_heads_won, s.points_won,
            s.points_played, s.share, json_number(s.low).c_str(), json_number(s.high).c_str());
    }
    return text;
}

}  // namespace sandlark
