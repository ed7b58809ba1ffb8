/*
 * Computes 95% intervals for the share of points won, for the difference between two shares and
 * for the mean of several. Each figure is reduced to one residual per seed, and the spread of
 * those residuals gives the error. Where figures are combined, residuals are combined seed by seed
 * first, so what the same seed does to each of them is accounted for. Seeds must therefore stand
 * in the same order in every input; only their number is checked.
 */
#include "sandlark/workbench/intervals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace sandlark {

namespace {

constexpr double Z_95 = 1.959963984540054;  // the standard normal's 97.5th percentile

// The share over every seed, and each seed's part in its error (the ratio estimator's
// linearisation).
struct Residuals {
    double share = 0.0;
    std::vector<double> per_seed;
};

Residuals residuals(const SeedPoints& points) {
    if (points.won.size() != points.lost.size()) {
        throw std::invalid_argument("points won and lost for different numbers of seeds");
    }
    const double won = std::accumulate(points.won.begin(), points.won.end(), 0.0);
    const double lost = std::accumulate(points.lost.begin(), points.lost.end(), 0.0);
    // This also rejects empty lists, so the divisions below never have a zero divisor.
    if (won + lost == 0.0) throw std::invalid_argument("no points were played: no share to give");
    const double share = won / (won + lost);
    const double mean_points = (won + lost) / static_cast<double>(points.won.size());
    Residuals r{share, {}};
    for (std::size_t s = 0; s < points.won.size(); ++s) {
        // With 3 and 1 won and 1 and 3 lost, the share is 0.5 and the mean 4 points, so the parts
        // are (3 - 2) / 4 = 0.25 and -0.25.
        r.per_seed.push_back((points.won[s] - share * (points.won[s] + points.lost[s])) /
                             mean_points);
    }
    return r;
}

// The normal interval around value from the seeds' parts, kept within what the figure can be.
Interval normal_interval(double value, std::span<const double> per_seed, double low, double high) {
    const auto n = static_cast<double>(per_seed.size());
    // One seed shows no spread, and n - 1 would be zero: the value is given with NaN bounds.
    if (per_seed.size() < 2) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {value, nan, nan};
    }
    const double mean = std::accumulate(per_seed.begin(), per_seed.end(), 0.0) / n;
    double squares = 0.0;
    for (const double r : per_seed) squares += (r - mean) * (r - mean);
    // The sample variance over n - 1, divided by n for the variance of the mean. Parts 0.25 and
    // -0.25 give sqrt(0.125 / 1 / 2) = 0.25, so half is about 0.49.
    const double half = Z_95 * std::sqrt(squares / (n - 1) / n);
    return {value, std::max(low, value - half), std::min(high, value + half)};
}

}  // namespace

Interval share_interval(const SeedPoints& points) {
    const Residuals r = residuals(points);
    return normal_interval(r.share, r.per_seed, 0.0, 1.0);
}

Interval paired_difference(const SeedPoints& a, const SeedPoints& b) {
    const Residuals ra = residuals(a);
    const Residuals rb = residuals(b);
    if (ra.per_seed.size() != rb.per_seed.size()) {
        throw std::invalid_argument("a paired difference needs the same seeds on both sides");
    }
    std::vector<double> per_seed(ra.per_seed.size());
    for (std::size_t s = 0; s < per_seed.size(); ++s) {
        per_seed[s] = ra.per_seed[s] - rb.per_seed[s];
    }
    return normal_interval(ra.share - rb.share, per_seed, -1.0, 1.0);
}

Interval mean_share_interval(std::span<const SeedPoints> shares) {
    if (shares.empty()) throw std::invalid_argument("no shares to take the mean of");
    double value = 0.0;
    std::vector<double> per_seed;
    for (const SeedPoints& points : shares) {
        const Residuals r = residuals(points);
        // residuals() never returns an empty list, so this happens only on the first pass and
        // fixes the number of seeds for the rest.
        if (per_seed.empty()) per_seed.assign(r.per_seed.size(), 0.0);
        if (r.per_seed.size() != per_seed.size()) {
            throw std::invalid_argument("a mean of shares needs the same seeds in each");
        }
        value += r.share;
        for (std::size_t s = 0; s < per_seed.size(); ++s) per_seed[s] += r.per_seed[s];
    }
    const auto count = static_cast<double>(shares.size());
    for (double& r : per_seed) r /= count;
    return normal_interval(value / count, per_seed, 0.0, 1.0);
}

}  // namespace sandlark
