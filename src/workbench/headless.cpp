/*
 * Plays matches without a display, one by one or many across a worker pool, and gathers their
 * statistics, forfeit and output. A raised stop flag is noticed before a match starts and before
 * each frame, and marks that result as unfinished.
 */
#include "sandlark/workbench/headless.h"

#include <algorithm>
#include <cmath>

#include "sandlark/game/match.h"
#include "sandlark/workbench/worker_pool.h"

std::uint64_t frames_in(double minutes) {
    return static_cast<std::uint64_t>(std::llround(minutes * FRAMES_PER_MINUTE));
}

void keep_end(MatchResult& result, HeadlessMatch& match) {
    match.finish();  // what destroy() writes is part of the output
    result.forfeit = match.forfeit();
    result.left_output = match.output(true, OUTPUT_SHOWN);
    result.right_output = match.output(false, OUTPUT_SHOWN);
}

MatchResult play_headless(const MatchJob& job, const std::atomic<bool>* stop) {
    MatchResult result{job, {}, {}, {}, {}, true};
    const auto stopped = [stop] {
        return stop != nullptr && stop->load(std::memory_order_relaxed);
    };
    // Checked before the match is built, so jobs still waiting when the stop comes create no
    // controllers.
    if (stopped()) {
        result.finished = false;
        return result;
    }
    HeadlessMatch match(*job.left, *job.right, job.seed);
    const std::uint64_t frames = frames_in(job.minutes);
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        if (stopped()) {
            result.finished = false;
            break;
        }
        // A forfeit ends the match without clearing finished, and the frame it happened in is not
        // recorded.
        if (!match.step()) break;
        result.stats.record(match.match());
    }
    keep_end(result, match);
    return result;
}

std::vector<MatchResult> play_all(std::span<const MatchJob> jobs, int threads,
                                  const WorkerPool::Progress& progress,
                                  const std::atomic<bool>* stop) {
    // Sized in advance so that each task fills its own element, and results keep the order of the
    // jobs.
    std::vector<MatchResult> results(jobs.size());
    // At least 1, since clamp needs its upper bound no lower than its lower one. Eight threads for
    // three jobs become three; zero or fewer become one.
    const std::size_t useful = std::max<std::size_t>(jobs.size(), 1);
    WorkerPool pool(static_cast<int>(std::clamp<std::size_t>(std::max(threads, 1), 1, useful)));
    pool.run(
        jobs.size(), [&](std::size_t i) { results[i] = play_headless(jobs[i], stop); }, progress);
    return results;
}
