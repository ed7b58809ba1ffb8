#include "headless.h"

#include <algorithm>
#include <cmath>

#include "match.h"
#include "worker_pool.h"

std::uint64_t frames_in(double minutes) {
    return static_cast<std::uint64_t>(std::llround(minutes * FRAMES_PER_MINUTE));
}

MatchStats play_headless(const Controller& left, const Controller& right, std::uint32_t seed,
                         double minutes) {
    Match match(Pictures::None);
    match.set_up_headless(seed, left, right);
    MatchStats stats;
    const std::uint64_t frames = frames_in(minutes);
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        match.step();
        stats.record(match);
    }
    return stats;
}

std::vector<MatchResult> play_all(std::span<const MatchJob> jobs, int threads,
                                  const Progress& progress) {
    std::vector<MatchResult> results(jobs.size());
    const std::size_t useful = std::max<std::size_t>(jobs.size(), 1);
    WorkerPool pool(static_cast<int>(std::clamp<std::size_t>(std::max(threads, 1), 1, useful)));
    pool.run(
        jobs.size(),
        [&](std::size_t i) {
            const MatchJob& job = jobs[i];
            results[i] = {
                job, play_headless(job.left->function, job.right->function, job.seed, job.minutes)};
        },
        progress);
    return results;
}
