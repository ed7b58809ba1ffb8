/*
 * Plays matches without a window, each job on a HeadlessMatch of its own that is stepped until its
 * frames run out or a side forfeits. Statistics are recorded after each completed step, and the
 * ending is copied out before the match is destroyed. set_up_match does the wiring of controllers,
 * and play_all spreads the jobs over a worker pool.
 */
#include "headless.h"

#include <algorithm>
#include <cmath>

#include "match.h"
#include "worker_pool.h"

// Rounds to the nearest frame, so a product just below a whole number loses none: 0.5 minutes give
// 1800.
std::uint64_t frames_in(double minutes) {
    return static_cast<std::uint64_t>(std::llround(minutes * FRAMES_PER_MINUTE));
}

std::pair<SideController, SideController> set_up_match(Match& match, const NamedController& left,
                                                       const NamedController& right,
                                                       std::uint32_t seed) {
    // A library whose process does not start forfeits before the first frame.
    const auto make = [&](const NamedController& controller, bool is_left) {
        try {
            return controller.make({match, is_left, seed});
        } catch (const ControllerLoadError& error) {
            throw ControllerForfeit(is_left, std::string("did not start: ") + error.what());
        }
    };
    // Left is made first, so when neither side can start, the forfeit goes to the left.
    SideController left_side = make(left, true);
    SideController right_side = make(right, false);
    match.set_up_headless(seed, left_side.function, right_side.function);
    if (left_side.ask || right_side.ask) {
        // The hook holds copies of both functions, because the sides themselves are moved out by
        // the return below.
        match.before_players = [left_ask = left_side.ask, right_ask = right_side.ask] {
            if (left_ask) left_ask();
            if (right_ask) right_ask();
        };
    }
    return {std::move(left_side), std::move(right_side)};
}

void keep_end(MatchResult& result, const HeadlessMatch& match) {
    result.forfeit = match.forfeit();
    result.left_output = match.output(true, OUTPUT_SHOWN);
    result.right_output = match.output(false, OUTPUT_SHOWN);
}

MatchResult play_headless(const MatchJob& job) {
    MatchResult result{job, {}, {}, {}, {}};
    HeadlessMatch match(*job.left, *job.right, job.seed);
    const std::uint64_t frames = frames_in(job.minutes);
    // The frame limit is tested before stepping, so no extra frame is played; a step that ends in
    // a forfeit is not recorded.
    for (std::uint64_t frame = 0; frame < frames && match.step(); ++frame) {
        result.stats.record(match.match());
    }
    keep_end(result, match);
    return result;
}

std::vector<MatchResult> play_all(std::span<const MatchJob> jobs, int threads,
                                  const Progress& progress) {
    std::vector<MatchResult> results(jobs.size());
    // At least 1, since std::clamp needs its upper bound not to be below its lower. With 3 jobs, 8
    // threads become 3 workers, and 0 or fewer become 1.
    const std::size_t useful = std::max<std::size_t>(jobs.size(), 1);
    WorkerPool pool(static_cast<int>(std::clamp<std::size_t>(std::max(threads, 1), 1, useful)));
    // Each job writes only its own slot, sized beforehand, so the results need no lock and keep
    // the jobs' order.
    pool.run(
        jobs.size(), [&](std::size_t i) { results[i] = play_headless(jobs[i]); }, progress);
    return results;
}
