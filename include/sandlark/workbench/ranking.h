// Round-robin tournaments: every pair of entrants plays from both sides on every seed, and the
// entrants are ranked by the head-to-heads they won (more than half the points between the two;
// exactly half counts a half), then by the mean of their head-to-head shares: every opponent
// weighs the same however many points its matches had. A forfeited match counts all its points,
// and at least one, for the side that did not forfeit. Entrants are known by their index; the
// ranking reads plain rows, so the arena and Python rank the same rows alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sandlark/workbench/headless.h"
#include "sandlark/workbench/intervals.h"

namespace sandlark {

// One match of a tournament: the entrants on the left and on the right, and the seed.
struct Pairing {
    std::size_t left = 0;
    std::size_t right = 0;
    std::uint32_t seed = 0;
};

// Every ordered pair (i on the left, j on the right, i != j), then every seed.
std::vector<Pairing> round_robin(std::size_t entrants, std::span<const std::uint32_t> seeds);

// Which sides an entrant plays against an opponent on a seed: the left (as given); both, the
// left first (how Python's evaluate measures); or one, the right on even seeds and the left on
// odd ones (how training measures at half the cost).
enum class Sides { as_given, both, alternating };
// Each entrant against each opponent (indices into one list of controllers) on each seed.
std::vector<Pairing> schedule(std::span<const std::size_t> entrants,
                              std::span<const std::size_t> opponents,
                              std::span<const std::uint32_t> seeds, Sides sides);
// The matches to play for those pairings.
std::vector<MatchJob> jobs_for(std::span<const Pairing> pairings,
                               std::span<const NamedController> entrants, double minutes);

// What the ranking reads of a match.
struct MatchRow {
    std::size_t left = 0;
    std::size_t right = 0;
    int left_points = 0;
    int right_points = 0;
    bool forfeited = false;       // by one side:
    bool forfeited_left = false;  // the left one
    std::uint32_t seed = 0;       // the unit of the intervals
};

// The points a match counts for in every measure (the ranking, Python's evaluate): as played,
// but a forfeited match gives all its points, and at least one, to the side that did not
// forfeit. (Training does not measure such a match: it stops, since a failing opponent teaches
// nothing.)
std::pair<int, int> counted_points(const MatchRow& row);
// The row of a match between these entrants.
MatchRow row_of(const MatchResult& result, std::size_t left, std::size_t right);

// The rows of results played for these pairings, in the same order.
std::vector<MatchRow> rows_of(std::span<const Pairing> pairings,
                              std::span<const MatchResult> results);

struct Standing {
    std::size_t entrant = 0;  // index into the entrants
    double head_to_heads_won = 0.0;
    int points_won = 0;  // over all its matches, as counted
    int points_played = 0;
    double share = 0.0;  // the mean over its opponents of its head-to-head share
    double low = 0.0;    // its 95 % interval, the seed as the unit (intervals.h); NaN with one
    double high = 0.0;   // seed
};

// Most head-to-heads won first, then the best share; ties keep the entrants' order.
std::vector<Standing> rank(std::size_t entrants, std::span<const MatchRow> rows);

// The share of the points between a and b that a won (-1 when they played none).
double head_to_head(std::span<const MatchRow> rows, std::size_t a, std::size_t b);

// The ranking and the head-to-head table, as text or as JSON lines, with the entrants' names.
std::string tournament_table(std::span<const std::string> names, std::span<const MatchRow> rows);
std::string tournament_json(std::span<const std::string> names, std::span<const MatchRow> rows);

}  // namespace sandlark
