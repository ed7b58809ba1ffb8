// Shares of points with their 95 % intervals, the seed as the unit. The points of one match are
// not independent draws (one serve can start a run of them), so every interval comes from how
// the seeds' own figures spread: a ratio estimator's normal interval, each seed's part in the
// error being the points it won beyond the share, per mean points a seed. The arena's
// standings, Python's tournaments and sandlark.evaluate all print intervals from here.
#pragma once

#include <span>
#include <vector>

namespace sandlark {

// A figure and its interval; low and high are NaN where fewer than two seeds were played.
struct Interval {
    double value = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// One side's points won and lost on each seed, in the same order of seeds everywhere.
struct SeedPoints {
    std::vector<double> won;
    std::vector<double> lost;
};

// The share of the points won, within [0, 1]. Throws std::invalid_argument when no point was
// played, or when won and lost differ in length.
Interval share_interval(const SeedPoints& points);
// A's share minus B's, paired seed by seed, within [-1, 1].
Interval paired_difference(const SeedPoints& a, const SeedPoints& b);
// The mean of several shares over the same seeds (a standing's mean over its opponents), each
// share weighing the same, within [0, 1].
Interval mean_share_interval(std::span<const SeedPoints> shares);

}  // namespace sandlark
