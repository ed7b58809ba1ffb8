// The arena's cost: its headless frame beside the match's own step, matches on one thread and
// on two, and filming.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "arena/record.h"
#include "sandlark/game/match.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/headless.h"

namespace {

// A match past its opening throw, with the same serves every run.
void warm_up(Match& match) {
    match.use_simulated_clock();
    match.court.seed_serves(1);
    for (int i = 0; i < 600; ++i) match.step();
}

// The match's own frame, with no pictures: what any headless frame must cost at least.
void BM_HeadlessMatchStep(benchmark::State& state) {
    Match match(Pictures::None);
    warm_up(match);
    for (auto _ : state) match.step();
}
BENCHMARK(BM_HeadlessMatchStep);

// The arena's frame: the same step with the controllers as the arena loads them, and the
// frame's figures counted for the report.
void BM_ArenaFrame(benchmark::State& state) {
    const NamedController left = load_controller("dummy_shooter");
    const NamedController right = load_controller("simple_prediction");
    Match match(Pictures::None);
    const auto sides = set_up_match(match, left, right, 1);
    warm_up(match);
    MatchStats stats;
    for (auto _ : state) {
        match.step();
        stats.record(match);
    }
}
BENCHMARK(BM_ArenaFrame);

#ifdef TEST_CONTROLLERS_DIR
// The tests' follower library against the prediction, beside the same follower in the process:
// what running a library in its sandboxed process costs a frame (one round trip over shared
// memory per side and frame). First argument 0: in the process; 1: the left side isolated; 2:
// both sides (two followers). Second: 0 confined, 1 with the filters only (--unconfined).
Action follower_in_process(const Info& info) {
    const b2Vec2 to_ball = info.ball_position - info.player_position;
    return {b2LengthSquared(to_ball) < 4.0f, info.ball_position.x + 0.3f};
}

void BM_IsolatedFrame(benchmark::State& state) {
    const NamedController native{"follower", follower_in_process};
    SandboxSettings settings;
    settings.unconfined = state.range(1) == 1;
    const NamedController library =
        load_controller(TEST_CONTROLLERS_DIR "/libfollower.so", settings);
    const NamedController prediction = load_controller("simple_prediction");
    const auto isolated = state.range(0);
    Match match(Pictures::None);
    const auto sides = set_up_match(match, isolated >= 1 ? library : native,
                                    isolated == 2   ? library
                                    : isolated == 1 ? prediction
                                                    : native,
                                    1);
    warm_up(match);
    for (auto _ : state) match.step();
}
BENCHMARK(BM_IsolatedFrame)->ArgsProduct({{0, 1, 2}, {0, 1}});

// What a match side played by a library costs before its first frame: its process started,
// confined (arg 0) or with the filters only (arg 1), the library loaded and its state made,
// and at the end its process ended.
void BM_LibraryStart(benchmark::State& state) {
    SandboxSettings settings;
    settings.unconfined = state.range(0) == 1;
    const NamedController library =
        load_controller(TEST_CONTROLLERS_DIR "/libfollower.so", settings);
    for (auto _ : state) {
        Match match(Pictures::None);
        benchmark::DoNotOptimize(library.make({match, true, 1}));
    }
}
BENCHMARK(BM_LibraryStart)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// Eight half-minute matches on 1 or 2 threads; frames per second of wall time.
void BM_ArenaMatches(benchmark::State& state) {
    const NamedController left = load_controller("dummy_shooter");
    const NamedController right = load_controller("simple_prediction");
    std::vector<MatchJob> jobs;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) jobs.push_back({&left, &right, seed, 0.5});
    const auto threads = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(play_all(jobs, threads));
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 8 * 0.5 * FRAMES_PER_MINUTE,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArenaMatches)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Six seconds of a match filmed: drawing off screen, reading back, encoding; frames per second
// of wall time (the game plays 60).
void BM_RecordMatch(benchmark::State& state) {
    const NamedController left = load_controller("dummy_shooter");
    const NamedController right = load_controller("simple_prediction");
    const MatchJob job{&left, &right, 1, 0.1};
    const std::string path = std::filesystem::temp_directory_path() /
                             ("sandlark-bench-" + std::to_string(::getpid()) + ".mp4");
    for (auto _ : state) record_match(job, path);
    std::filesystem::remove(path);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.1 * FRAMES_PER_MINUTE,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordMatch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
