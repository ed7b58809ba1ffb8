// Plays the self-playing match for serve seeds 1 to N, a given number of simulated hours each,
// and prints each measure as mean ± standard deviation over the seeds beside the figures the
// same match gave on the earlier physics (Box2D 2.4.1 made to step as Box2D 3.1 does, until
// commit d681b65; seeds 1 to 6, one hour each), with the difference in the earlier figures'
// standard deviations.
//
//     physics_table [--seeds N] [--hours H]        defaults: 6 seeds, 1 hour
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sandlark/game/match.h"
#include "sandlark/workbench/headless.h"
#include "sandlark/workbench/worker_pool.h"

namespace {

// One row of the printed table. `of` reduces one seed's finished statistics to a single number,
// which must be in the unit of the earlier figures because main() subtracts them from its mean.
// `earlier_sd` must not be zero: the difference is divided by it.
struct Measure {
    const char* name;
    double earlier_mean;
    double earlier_sd;
    std::function<double(const MatchStats&)> of;
};

// Makes runs of different lengths comparable with the one-hour figures: 60 points in half an hour
// give 120.
double per_hour(double count, const MatchStats& stats) {
    return count / stats.hours();
}

// A whole of zero, as in a short run without a point, gives 0 instead of a NaN or an infinity that
// would spoil the mean over all seeds.
double share(double part, double whole) {
    return whole > 0.0 ? part / whole : 0.0;
}

// Built on the first call and kept; the order here is the order of the printed rows.
const std::vector<Measure>& measures() {
    static const std::vector<Measure> table = {
        {"points per hour", 113, 4, [](const MatchStats& s) { return per_hour(s.points(), s); }},
        {"median interval between points (s)", 18.7, 1.0,
         [](const MatchStats& s) { return s.median_interval(); }},
        {"touches per point", 12.2, 0.5,
         [](const MatchStats& s) {
             // A ratio that may exceed 1, both players' touches over the points of both; share()
             // serves here for its guard against zero points.
             return share(s.left_touches_made + s.right_touches_made, s.points());
         }},
        {"jumps per hour (both players)", 2030, 14,
         [](const MatchStats& s) { return per_hour(s.jumps, s); }},
        {"share of points given by a fourth touch", 0.378, 0.036,
         [](const MatchStats& s) { return share(s.fourth_touch_points, s.points()); }},
        {"left player's touches per hour", 885, 36,
         [](const MatchStats& s) { return per_hour(s.left_touches_made, s); }},
        {"right player's touches per hour", 491, 17,
         [](const MatchStats& s) { return per_hour(s.right_touches_made, s); }},
        {"share of left touches slower than 8 m/s", 0.241, 0.016,
         [](const MatchStats& s) { return share(s.slow_left_touches_made, s.left_touches_made); }},
        {"ball-bunting hits per hour", 863, 38,
         [](const MatchStats& s) { return per_hour(s.bunting_hits, s); }},
        {"ball-post hits per hour", 409, 22,
         [](const MatchStats& s) { return per_hour(s.post_hits, s); }},
        {"left player's share of points", 0.063, 0.038,
         [](const MatchStats& s) { return share(s.left_points, s.points()); }},
    };
    return table;
}

struct Spread {
    double mean = 0.0;
    double sd = 0.0;  // sample standard deviation; 0 for one seed
};

// Needs at least one value, since the mean divides by the count. `sd` first gathers the squared
// deviations, then becomes the root of their sum over n - 1: for 1, 2 and 3 the mean is 2, the sum
// 2 and the result 1.
Spread spread(const std::vector<double>& values) {
    Spread s;
    for (double v : values) s.mean += v;
    s.mean /= static_cast<double>(values.size());
    // With one value n - 1 is zero, and the division below would be 0 / 0.
    if (values.size() < 2) return s;
    for (double v : values) s.sd += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(s.sd / static_cast<double>(values.size() - 1));
    return s;
}

// The game's own match: the opening throw, then the serves from the seed, on the simulated
// clock.
MatchStats play_the_game(std::uint32_t seed, double hours) {
    Match match(Pictures::None);
    match.use_simulated_clock();
    match.court.seed_serves(seed);
    MatchStats stats;
    // The length is handed over in minutes, hence the factor 60.
    const std::uint64_t frames = frames_in(hours * 60.0);
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        match.step();
        stats.record(match);
    }
    return stats;
}

// The decimals follow the reference, not the value shown, so that both figures of a row have the
// same precision: 0.378 gives three, 18.7 one and 113 none.
std::string figure(Spread s, double reference) {
    const int decimals = reference < 1.0 ? 3 : reference < 100.0 ? 1 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f ± %.*f", decimals, s.mean, decimals, s.sd);
    return text;
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "physics_table: %s\nusage: physics_table [--seeds N] [--hours H]\n",
                 problem);
    std::exit(2);
}

// Moves `i` on to the value, so the caller's loop doesn't take it for an option. Both bounds are
// allowed.
double number_after(int& i, int argc, char** argv, double low, double high) {
    if (i + 1 >= argc) usage("an option lacks its value");
    char* end = nullptr;
    const double value = std::strtod(argv[++i], &end);
    // Refuses text without a number and trailing characters, such as "6x". The range test is
    // negated so that a NaN, which fails every comparison, is refused too.
    if (end == argv[i] || *end != '\0' || !(value >= low && value <= high)) {
        usage((std::string("not a valid value: ") + argv[i]).c_str());
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 6;
    double hours = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--seeds") {
            // The cast drops a fraction, so 2.9 plays 2 seeds; the lower bound of 1 gives spread()
            // the value it needs.
            seeds = static_cast<int>(number_after(i, argc, argv, 1, 1000));
        } else if (option == "--hours") {
            hours = number_after(i, argc, argv, 0.01, 1000);
        } else {
            usage((std::string("unknown option: ") + argv[i]).c_str());
        }
    }

    // Every seed at once, on every core: each match's figures depend on its seed alone.
    std::vector<MatchStats> played(static_cast<std::size_t>(seeds));
    // hardware_concurrency() may return 0 when the count is unknown; one worker is then asked for.
    WorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // Each job writes only its own element of a vector sized beforehand, so the results need no
    // lock. Index 0 plays seed 1. Progress goes to stderr, which keeps it out of a redirected
    // table.
    pool.run(
        played.size(),
        [&](std::size_t i) { played[i] = play_the_game(static_cast<std::uint32_t>(i + 1), hours); },
        [&](std::size_t done) { std::fprintf(stderr, "%zu of %d seeds played\r", done, seeds); });
    std::fprintf(stderr, "\n");

    std::printf("Serve seeds 1 to %d, %g h each; the earlier physics: seeds 1 to 6, 1 h each.\n\n",
                seeds, hours);
    std::printf("| Measure | this build | the earlier physics | difference |\n|---|---|---|---|\n");
    for (const Measure& measure : measures()) {
        std::vector<double> values;
        for (const MatchStats& stats : played) values.push_back(measure.of(stats));
        const Spread ours = spread(values);
        const Spread earlier{measure.earlier_mean, measure.earlier_sd};
        // For a mean of 117 points per hour against 113 with a deviation of 4, this prints +1.0
        // sd.
        std::printf("| %s | %s | %s | %+.1f sd |\n", measure.name,
                    figure(ours, earlier.mean).c_str(), figure(earlier, earlier.mean).c_str(),
                    (ours.mean - earlier.mean) / earlier.sd);
    }
}
