// Headless matches on the simulated clock, one per serve seed, on a pool of threads. A match
// loads no pictures and touches no renderer state, so matches run side by side; each result
// depends only on the controllers, the seed and the length, never on the threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "controller_library.h"
#include "match_stats.h"
#include "worker_pool.h"

inline constexpr double FRAMES_PER_MINUTE = 3600.0;

struct MatchJob {
    const NamedController* left = nullptr;
    const NamedController* right = nullptr;
    std::uint32_t seed = 1;
    double minutes = 1.0;  // simulated
};

struct MatchResult {
    MatchJob job;
    MatchStats stats;
};

// Simulated frames in that many simulated minutes.
std::uint64_t frames_in(double minutes);

// One match: the serves seeded, both controllers set, `minutes` of simulated play.
MatchStats play_headless(const Controller& left, const Controller& right, std::uint32_t seed,
                         double minutes);

// Called on the calling thread as matches end, with the number ended so far.
using Progress = WorkerPool::Progress;

// Plays every job with up to `threads` matches at once; the results come in the jobs' order.
// A controller that throws ends the run: the first exception is rethrown here once the matches
// already started have ended.
std::vector<MatchResult> play_all(std::span<const MatchJob> jobs, int threads,
                                  const Progress& progress = {});
