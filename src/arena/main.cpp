// sandlark-arena: any two controllers, built in or from a shared library, played headless on
// every core, in a round-robin tournament, watched in the game's window, or filmed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "progress_bar.h"
#include "record.h"
#include "report.h"
#include "sandlark/game/frame_loop.h"
#include "sandlark/game/human.h"
#include "sandlark/text.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/headless.h"
#include "sandlark/workbench/ranking.h"
#include "video_file.h"

namespace {

// Returned by main when the arguments or a controller are refused, before any match starts; an
// unexpected exception during play gives 1 instead.
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_FORFEITS = 3;       // every match played, but some were forfeited
constexpr int EXIT_INTERRUPTED = 130;  // as a shell reports SIGINT

// Keeps the order of the command line, so index 0 is the left player and index 1 the right, as
// play(), watch() and record() assume. Match jobs point at the elements of this vector, so it must
// stay alive and unchanged until finish() has read the names through them.
std::vector<NamedController> load_all(const ArenaOptions& options) {
    const SandboxSettings& settings = options.sandbox;
    std::vector<NamedController> controllers;
    int humans = 0;
    // Counted before the loading loop, because the keys of the first human depend on whether a
    // second one follows.
    for (const std::string& name : options.controllers) humans += name == HUMAN;
    for (const std::string& name : options.controllers) {
        if (name == HUMAN) {
            // One person plays with the arrows; with two, the left one has A, D and W.
            const bool left = controllers.empty();
            // The list is empty only while the first controller is loaded. "human human" gives the
            // first WAD_KEYS and the second ARROW_KEYS; "human other" has a count of 1, so the one
            // person gets the arrows on either side.
            controllers.push_back(human_controller(humans == 2 && left ? WAD_KEYS : ARROW_KEYS));
        } else {
            controllers.push_back(load_controller(name, settings));
        }
    }
    return controllers;
}

// A report of libraries run without their namespaces says so, last.
void report_confinement(const ArenaOptions& options) {
    // Goes to stdout with the results, so a saved report carries it; in JSON it is a line of its
    // own with its own type, which keeps the output one object per line.
    if (!options.sandbox.unconfined) return;
    std::fputs(options.json ? "{\"type\": \"sandbox\", \"unconfined\": true}\n"
                            : "controller libraries ran unconfined (--unconfined): system-call "
                              "filters only, no namespaces\n",
               stdout);
}

// What the libraries printed, on stderr, apart from the results; and the exit status.
int finish(std::span<const MatchResult> results) {
    // One forfeit among the results is enough for EXIT_FORFEITS, but the loop goes on so that the
    // output of every match is still printed.
    bool forfeits = false;
    for (const MatchResult& r : results) {
        forfeits = forfeits || r.forfeit.has_value();
        for (const bool left : {true, false}) {
            const std::string& output = left ? r.left_output : r.right_output;
            if (output.empty()) continue;
            // The name and the output can both come from a library, so both pass through
            // printable() before they reach the terminal.
            std::fprintf(stderr, "sandlark-arena: %s wrote (seed %u, %s side, cut short): %s\n",
                         sandlark::printable((left ? r.job.left : r.job.right)->name).c_str(),
                         r.job.seed, left ? "left" : "right", sandlark::printable(output).c_str());
        }
    }
    return forfeits ? EXIT_FORFEITS : 0;
}

std::vector<MatchResult> play_with_progress(const std::vector<MatchJob>& jobs, int threads) {
    // Progress is about stderr, so it is stderr that is tested for being a terminal: sending
    // stdout to a file does not change the answer.
    ProgressBar bar(jobs.size(), "matches", isatty(STDERR_FILENO) == 1);
    return play_all(jobs, threads, [&](std::size_t done) { bar.update(done); });
}

int play(const ArenaOptions& options, const std::vector<NamedController>& pair) {
    const std::size_t left = 0, right = 1;
    // Two lists of one index each, with the sides as given, make one match per seed: ten seeds
    // give ten matches, with the first controller on the left in all of them.
    const std::vector<MatchJob> jobs = sandlark::jobs_for(
        sandlark::schedule({&left, 1}, {&right, 1}, options.seeds, sandlark::Sides::as_given), pair,
        options.minutes);
    const std::vector<MatchResult> results = play_with_progress(jobs, options.jobs);
    for (const MatchResult& result : results) {
        std::fputs((options.json ? match_json(result) : match_line(result)).c_str(), stdout);
    }
    std::fputs((options.json ? summary_json(results) : summary(results)).c_str(), stdout);
    report_confinement(options);
    return finish(results);
}

int tournament(const ArenaOptions& options, const std::vector<NamedController>& entrants) {
    // Each ordered pair meets on each seed, so the work grows with the square of the entrants: 3
    // entrants on 10 seeds play 3 x 2 x 10 = 60 matches.
    const std::vector<sandlark::Pairing> pairings =
        sandlark::round_robin(entrants.size(), options.seeds);
    const std::vector<MatchResult> results =
        play_with_progress(sandlark::jobs_for(pairings, entrants, options.minutes), options.jobs);
    // Pairings and results are matched by position, so neither may be sorted or filtered before
    // this call.
    const std::vector<sandlark::MatchRow> rows = sandlark::rows_of(pairings, results);
    std::vector<std::string> names;
    for (const NamedController& entrant : entrants) names.push_back(entrant.name);
    if (options.json) {
        for (const MatchResult& result : results) std::fputs(match_json(result).c_str(), stdout);
        std::fputs(sandlark::tournament_json(names, rows).c_str(), stdout);
    } else {
        std::fputs(sandlark::tournament_table(names, rows).c_str(), stdout);
        // The table already sums up the matches, so the text report lists only the forfeited ones
        // after it, while JSON gives a line for every match before the ranking.
        for (const MatchResult& result : results) {
            if (result.forfeit) std::fputs(match_line(result).c_str(), stdout);
        }
    }
    report_confinement(options);
    return finish(results);
}

int watch(const ArenaOptions& options, const std::vector<NamedController>& pair) {
    // Declared outside the callback that fills it, so that both sides last as long as the frame
    // loop and not just for the set-up.
    std::pair<SideController, SideController> sides;
    const bool human = options.controllers[0] == HUMAN || options.controllers[1] == HUMAN;
    // The parser leaves exactly one seed in the list for watching and recording, so front() is the
    // whole choice.
    const std::uint32_t seed = options.seeds.front();
    try {
        return run_frame_loop(
            [&](Match& match) {
                sides = set_up_match(match, pair[0], pair[1], seed);
                match.court.set_clock(GetTime);  // watched: the serves come on the wall clock
            },
            !human);
    } catch (const ControllerForfeit& forfeit) {
        // The exception tells only which side failed; that picks the name from the pair. Catching
        // it here gives a watched forfeit the same exit status as a headless one.
        std::fprintf(stderr, "sandlark-arena: %s forfeited the match: %s\n",
                     sandlark::printable(pair[forfeit.left ? 0 : 1].name).c_str(), forfeit.what());
        return EXIT_FORFEITS;
    }
}

int record(const ArenaOptions& options, const std::vector<NamedController>& pair) {
    const MatchJob job{&pair[0], &pair[1], options.seeds.front(), options.minutes};
    // There is only one match, so the bar counts its frames, with the total worked out from the
    // same minutes that the job is given.
    ProgressBar bar(frames_in(options.minutes), "frames", isatty(STDERR_FILENO) == 1);
    const MatchResult result =
        record_match(job, options.record_path, [&](std::size_t done) { bar.update(done); });
    // Always the text form, since the parser refuses --json together with --record.
    std::fputs(match_line(result).c_str(), stdout);
    report_confinement(options);
    return finish({&result, 1});
}

// One line on stderr, and the exit status. Made fit to print here too, whatever the message
// quotes: a newline in a file's name must not split the line, nor an escape reach the terminal.
int failed(const std::exception& error, int status) {
    std::fprintf(stderr, "sandlark-arena: %s\n", sandlark::printable(error.what()).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Both are declared before the first try block because the second one plays with them; the
    // split keeps errors of input apart from errors of play.
    ArenaOptions options;
    std::vector<NamedController> controllers;
    try {
        // The standard lets hardware_concurrency() return 0 when the number is unknown;
        // parse_arena_options raises that to 1.
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        options = parse_arena_options({argv + 1, argv + argc}, cores);
        if (options.mode == Mode::Help) {
            std::fputs(arena_usage().c_str(), stdout);
            return 0;
        }
        const bool draws = options.mode == Mode::Watch || options.mode == Mode::Record;
        // The path is relative, so it depends on the folder the program is started from. Testing
        // it before load_all() means a wrong folder is reported before any controller is loaded.
        if (draws && !std::filesystem::is_directory("assets")) {
            throw UsageError(
                "the game's pictures (assets/) are not in this folder: run it from "
                "Sandlark's folder");
        }
        controllers = load_all(options);
        if (options.mode == Mode::Tournament) {
            std::vector<std::string> names;
            for (const NamedController& entrant : controllers) names.push_back(entrant.name);
            // The parser could compare only the arguments as typed. The controllers' own names are
            // known once they are loaded, and the ranking is printed by those names, so they are
            // checked here.
            check_distinct_names(options.controllers, names);
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "sandlark-arena: %s (see sandlark-arena --help)\n",
                     sandlark::printable(error.what()).c_str());
        return EXIT_BAD_INPUT;
    } catch (const ControllerError& error) {
        return failed(error, EXIT_BAD_INPUT);
    }

    try {
        // Help has already returned above, so the default case is the plain headless run of two
        // controllers.
        switch (options.mode) {
            case Mode::Tournament: return tournament(options, controllers);
            case Mode::Watch: return watch(options, controllers);
            case Mode::Record: return record(options, controllers);
            default: return play(options, controllers);
        }
    } catch (const RecordInterrupted& interrupted) {
        // Must come before the handler for std::exception, which would catch it too and return 1
        // instead of 130.
        return failed(interrupted, EXIT_INTERRUPTED);
    } catch (const std::exception& error) {
        return failed(error, 1);
    }
}
