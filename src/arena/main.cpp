// sandlark-arena: any two controllers, built in or from a shared library, played headless on
// every core, in a round-robin tournament, watched in the game's window, or filmed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arena/options.h"
#include "headless.h"
#include "arena/progress_bar.h"
#include "arena/record.h"
#include "arena/report.h"
#include "ranking.h"
#include "arena/video_file.h"
#include "controller_library.h"
#include "frame_loop.h"

namespace {

constexpr int EXIT_BAD_INPUT = 2;

std::vector<NamedController> load_all(const std::vector<std::string>& names) {
    std::vector<NamedController> controllers;
    for (const std::string& name : names) controllers.push_back(load_controller(name));
    return controllers;
}

std::vector<MatchResult> play_with_progress(const std::vector<MatchJob>& jobs, int threads) {
    ProgressBar bar(jobs.size(), "matches", isatty(STDERR_FILENO) == 1);
    return play_all(jobs, threads, [&](std::size_t done) { bar.update(done); });
}

int play(const ArenaOptions& options, const std::vector<NamedController>& pair) {
    std::vector<MatchJob> jobs;
    for (const std::uint32_t seed : options.seeds) {
        jobs.push_back({&pair[0], &pair[1], seed, options.minutes});
    }
    const std::vector<MatchResult> results = play_with_progress(jobs, options.jobs);
    for (const MatchResult& result : results) {
        std::fputs((options.json ? match_json(result) : match_line(result)).c_str(), stdout);
    }
    std::fputs((options.json ? summary_json(results) : summary(results)).c_str(), stdout);
    return 0;
}

int tournament(const ArenaOptions& options, const std::vector<NamedController>& entrants) {
    const std::vector<MatchJob> jobs = tournament_jobs(entrants, options.seeds, options.minutes);
    const std::vector<MatchResult> results = play_with_progress(jobs, options.jobs);
    if (options.json) {
        for (const MatchResult& result : results) std::fputs(match_json(result).c_str(), stdout);
        std::fputs(tournament_json(entrants, results).c_str(), stdout);
    } else {
        std::fputs(tournament_table(entrants, results).c_str(), stdout);
    }
    return 0;
}

int watch(const ArenaOptions& options, const std::vector<NamedController>& pair) {
    return run_frame_loop([&](Match& match) {
        match.court.seed_serves(options.seeds.front());
        match.left.set_controller_function(pair[0].function);
        match.right.set_controller_function(pair[1].function);
    });
}

int record(const ArenaOptions& options, const std::vector<NamedController>& pair) {
    const MatchJob job{&pair[0], &pair[1], options.seeds.front(), options.minutes};
    ProgressBar bar(frames_in(options.minutes), "frames", isatty(STDERR_FILENO) == 1);
    const MatchResult result =
        record_match(job, options.record_path, [&](std::size_t done) { bar.update(done); });
    std::fputs(match_line(result).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ArenaOptions options;
    std::vector<NamedController> controllers;
    try {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        options = parse_arena_options({argv + 1, argv + argc}, cores);
        if (options.mode == Mode::Help) {
            std::fputs(ARENA_USAGE, stdout);
            return 0;
        }
        const bool draws = options.mode == Mode::Watch || options.mode == Mode::Record;
        if (draws && !std::filesystem::is_directory("assets")) {
            throw UsageError(
                "the game's pictures (assets/) are not in this folder: run it from "
                "Sandlark's folder");
        }
        controllers = load_all(options.controllers);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "sandlark-arena: %s (see sandlark-arena --help)\n", error.what());
        return EXIT_BAD_INPUT;
    } catch (const ControllerError& error) {
        std::fprintf(stderr, "sandlark-arena: %s\n", error.what());
        return EXIT_BAD_INPUT;
    }

    try {
        switch (options.mode) {
            case Mode::Tournament: return tournament(options, controllers);
            case Mode::Watch: return watch(options, controllers);
            case Mode::Record: return record(options, controllers);
            default: return play(options, controllers);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sandlark-arena: %s\n", error.what());
        return 1;
    }
}
