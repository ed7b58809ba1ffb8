// The arena's command line:
//
//     sandlark-arena LEFT RIGHT [--minutes M] [--seeds LIST] [--jobs N] [--json]
//     sandlark-arena --tournament A B [C ...] [--minutes M] [--seeds LIST] [--jobs N] [--json]
//     sandlark-arena --watch LEFT RIGHT [--seed S]
//     sandlark-arena LEFT RIGHT --record FILE.mp4 [--minutes M] [--seed S]
//
// A controller is a built-in name or a library path. LIST is seeds and ranges: 1-20 or 1,4,9-12.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandlark/sandbox/controller_process.h"
#include "sandlark/workbench/match_settings.h"

enum class Mode { Play, Tournament, Watch, Record, Help };

struct ArenaOptions {
    Mode mode = Mode::Play;
    std::vector<std::string> controllers;  // left and right, or a tournament's entrants
    double minutes = 10.0;                 // simulated, per match
    std::vector<std::uint32_t> seeds;      // serve seeds, in the order given
    int jobs = 1;                          // matches at once
    bool json = false;
    std::string record_path;
    SandboxSettings sandbox;  // the libraries' budgets, and whether they run unconfined
};

// The controller played at the keyboard, in --watch.
inline constexpr const char* HUMAN = "human";

// The --help text, with the defaults of the budgets.
std::string arena_usage();

inline constexpr const char* ARENA_USAGE_FORMAT =
    "usage: sandlark-arena LEFT RIGHT [--minutes M] [--seeds LIST] [--jobs N] [--json]\n"
    "       sandlark-arena --tournament A B [C ...] [--minutes M] [--seeds LIST] [--jobs N] "
    "[--json]\n"
    "       sandlark-arena --watch LEFT RIGHT [--seed S]\n"
    "       sandlark-arena LEFT RIGHT --record FILE.mp4 [--minutes M] [--seed S]\n"
    "A controller is a built-in name (%s),\n"
    "a policy's weights file (NAME.weights), a library path, or in --watch human (arrows to\n"
    "run, up to jump; a second human on A, D and W).\n"
    "LIST is seeds and ranges, such as 1-20 or 1,4,9-12 (default 1-10); --jobs defaults to the\n"
    "number of cores, --minutes to 10 (1 when recording), --seed to 1. A library's process has\n"
    "--budget-ms MS (default %lld) for each answer and --load-budget S (default %g) seconds to\n"
    "load, or forfeits its match; and a time bank, a chess clock over the match: all its\n"
    "answers together may take %d answer budgets plus --time-bank PERCENT (default %g) of the\n"
    "simulated time played. The most a match can wait for one library side is that bank (with\n"
    "the defaults %g s over a 5-minute match), after %g s at most to start it (and as long\n"
    "again, once, to describe it). Libraries run in namespaces of their own (bubblewrap);\n"
    "--unconfined runs them with system-call filters only, where the system cannot make\n"
    "namespaces. --option=value works as well as --option value.\n";

// Throws UsageError. `cores` is the default for --jobs.
ArenaOptions parse_arena_options(const std::vector<std::string>& arguments, int cores);
