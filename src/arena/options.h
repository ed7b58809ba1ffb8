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

// A command line that cannot be run, with one line saying why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Mode { Play, Tournament, Watch, Record, Help };

struct ArenaOptions {
    Mode mode = Mode::Play;
    std::vector<std::string> controllers;  // left and right, or a tournament's entrants
    double minutes = 10.0;                 // simulated, per match
    std::vector<std::uint32_t> seeds;      // serve seeds, in the order given
    int jobs = 1;                          // matches at once
    bool json = false;
    std::string record_path;
};

inline constexpr const char* ARENA_USAGE =
    "usage: sandlark-arena LEFT RIGHT [--minutes M] [--seeds LIST] [--jobs N] [--json]\n"
    "       sandlark-arena --tournament A B [C ...] [--minutes M] [--seeds LIST] [--jobs N] "
    "[--json]\n"
    "       sandlark-arena --watch LEFT RIGHT [--seed S]\n"
    "       sandlark-arena LEFT RIGHT --record FILE.mp4 [--minutes M] [--seed S]\n"
    "A controller is a built-in name (dummy_shooter, simple_prediction) or a library path.\n"
    "LIST is seeds and ranges, such as 1-20 or 1,4,9-12 (default 1-10); --jobs defaults to the\n"
    "number of cores, --minutes to 10 (1 when recording), --seed to 1.\n";

// Throws UsageError. `cores` is the default for --jobs.
ArenaOptions parse_arena_options(const std::vector<std::string>& arguments, int cores);

// "1-20", "7", "1,4,9-12": at most MAX_SEEDS seeds, each from 0 to 2^32 - 1.
std::vector<std::uint32_t> parse_seed_list(const std::string& text);
inline constexpr std::size_t MAX_SEEDS = 100000;
