// Headless matches on the simulated clock, one per serve seed, on a pool of threads. A match
// loads no pictures and touches no renderer state, so matches run side by side; each result
// depends only on the controllers, the seed and the length, never on the threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sandlark/game/match_stats.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/headless_match.h"
#include "sandlark/workbench/worker_pool.h"

inline constexpr double FRAMES_PER_MINUTE = 60.0 * physics::FRAMES_PER_SECOND;
// How much of a controller process's output a result keeps.
inline constexpr std::size_t OUTPUT_SHOWN = 400;  // bytes

struct MatchJob {
    const NamedController* left = nullptr;
    const NamedController* right = nullptr;
    std::uint32_t seed = 1;
    double minutes = 1.0;  // simulated
};

struct MatchResult {
    MatchJob job;
    MatchStats stats;
    std::optional<Forfeit> forfeit;
    std::string left_output;  // what a library wrote to stdout and stderr, cut short
    std::string right_output;
    bool finished = true;  // false for a match stopped (or never started) by a stop request
};

// Simulated frames in that many simulated minutes.
std::uint64_t frames_in(double minutes);

// The match's end into the result: its forfeit, and the libraries' output (what their
// destroy() writes too), cut short.
void keep_end(MatchResult& result, HeadlessMatch& match);

// One match: the serves seeded, both controllers set, `minutes` of simulated play, or less if a
// controller forfeits (a library that crashes, exits, hangs, breaks the sandbox's rules, or
// whose process does not start). `stop`, where given, is looked at every frame: once it is set,
// the match ends there, unfinished.
MatchResult play_headless(const MatchJob& job, const std::atomic<bool>* stop = nullptr);

// Plays every job with up to `threads` matches at once; the results come in the jobs' order.
// A forfeit ends only its own match. Anything else a match throws ends the run: the first
// exception is rethrown here once the matches already started have ended.
// Once `stop` is set, the matches under way end at their next frame and no other starts; their
// results say they are unfinished.
std::vector<MatchResult> play_all(std::span<const MatchJob> jobs, int threads,
                                  const WorkerPool::Progress& progress = {},
                                  const std::atomic<bool>* stop = nullptr);
