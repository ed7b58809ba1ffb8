/*
 * Turns the command line into one ArenaOptions, or throws UsageError with a message for the user.
 * Arguments are first split at "=", then read in one pass that stores each value, and only then
 * checked against each other, since the mode may be named after the options it rules out. Defaults
 * that depend on the mode are filled in last. The callers rely on the result: two controllers
 * outside a tournament, at least two in one, and a single seed for a watched or filmed match.
 */
#include "options.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "sandlark/text.h"
#include "sandlark/workbench/built_ins.h"
#include "sandlark/workbench/worker_pool.h"

namespace {

// The option's value: the next argument, which must be there.
const std::string& value_of(const std::vector<std::string>& arguments, std::size_t& i) {
    // Moves the caller's index onto the value, so the loop does not read it again as an argument.
    // The value is taken whatever it looks like: in "--record --json" the path is "--json", which
    // check_record_path then refuses for its ending.
    if (i + 1 >= arguments.size()) throw UsageError(arguments[i] + " needs a value");
    return arguments[++i];
}

// The film goes where the path says, into a folder that is already there.
void check_record_path(const std::string& path) {
    namespace fs = std::filesystem;
    // With an error code, is_directory() returns false when the path cannot be examined instead of
    // throwing, so the user gets a UsageError about the folder.
    std::error_code error;
    const fs::path file(path);
    // A path ending in a slash, such as "films/", has no file name and stops here.
    if (path.empty() || !file.has_filename()) throw UsageError("--record needs a file name");
    // The comparison is exact: "final.MP4" is refused, and so is a bare ".mp4", which the library
    // treats as a name without an extension.
    if (file.extension() != ".mp4") {
        throw UsageError("--record writes MP4: give a file name ending in .mp4, not '" + path +
                         "'");
    }
    if (fs::is_directory(file, error)) throw UsageError("--record: '" + path + "' is a folder");
    // A bare "film.mp4" has an empty parent path, which is_directory() would not accept, so the
    // current folder stands in for it.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) {
        throw UsageError("--record: no folder '" + folder.string() + "' to write into");
    }
}

// --option=value is --option value.
std::vector<std::string> split_values(const std::vector<std::string>& arguments) {
    std::vector<std::string> split;
    for (const std::string& argument : arguments) {
        // Only the first "=" splits, so "--record=a=b.mp4" becomes "--record" and "a=b.mp4". An
        // argument without the leading dashes stays whole, so a library's path may contain "=".
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("--") && equals != std::string::npos) {
            split.push_back(argument.substr(0, equals));
            split.push_back(argument.substr(equals + 1));
        } else {
            split.push_back(argument);
        }
    }
    return split;
}

bool is_option(const std::string& argument) {
    // A lone "-" is not an option and is kept as a controller's name.
    return argument.size() > 1 && argument[0] == '-';
}

}  // namespace

std::string arena_usage() {
    const SandboxSettings defaults;
    // The figures in the help are worked out from the default settings, so they follow when a
    // default changes.
    const double budget_s = static_cast<double>(defaults.answer_budget.count()) / 1000.0;
    const double load_s = static_cast<double>(defaults.load_budget.count()) / 1000.0;
    // The bank is WAITING_CAP answer budgets plus a percentage of the match: over five minutes,
    // 300 seconds, each percent adds 3 seconds.
    const double five_minute_bank =
        SandboxSettings::WAITING_CAP * budget_s + defaults.time_bank_percent / 100.0 * 5.0 * 60.0;
    // The values must stay in the order and of the types that ARENA_USAGE_FORMAT names; the cast
    // gives the count one fixed type on every platform.
    return sandlark::format(ARENA_USAGE_FORMAT, built_in_controller_list().c_str(),
                            static_cast<long long>(defaults.answer_budget.count()), load_s,
                            SandboxSettings::WAITING_CAP, defaults.time_bank_percent,
                            five_minute_bank, SandboxSettings::WAITING_CAP * load_s);
}

ArenaOptions parse_arena_options(const std::vector<std::string>& given, int cores) {
    const std::vector<std::string> arguments = split_values(given);
    ArenaOptions options;
    // A core count of 0 becomes 1 and one of 300 becomes MOST_JOBS, 256.
    options.jobs = std::clamp(cores, 1, MOST_JOBS);
    // Left empty unless the option is given, so the checks after the loop can tell a value the
    // user typed from a default.
    std::optional<double> minutes;
    std::optional<std::vector<std::uint32_t>> seeds;
    std::optional<std::uint32_t> seed;
    bool jobs_given = false;

    bool watch = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            // Returns at once, so nothing after --help is looked at and the checks below are
            // skipped; a bad argument before it still throws.
            options.mode = Mode::Help;
            return options;
        } else if (argument == "--tournament") {
            options.mode = Mode::Tournament;
        } else if (argument == "--watch") {
            options.mode = Mode::Watch;
            watch = true;
        } else if (argument == "--record") {
            options.mode = Mode::Record;
            options.record_path = value_of(arguments, i);
            check_record_path(options.record_path);
        } else if (argument == "--minutes") {
            minutes = parse_minutes(value_of(arguments, i));
        } else if (argument == "--seeds") {
            seeds = parse_seed_list(value_of(arguments, i));
        } else if (argument == "--seed") {
            seed = static_cast<std::uint32_t>(whole_number(
                value_of(arguments, i), 0, std::numeric_limits<std::uint32_t>::max(), "--seed"));
        } else if (argument == "--jobs") {
            options.jobs =
                static_cast<int>(whole_number(value_of(arguments, i), 1, MOST_JOBS, "--jobs"));
            jobs_given = true;
        } else if (argument == "--budget-ms") {
            options.sandbox.answer_budget = std::chrono::milliseconds(
                whole_number(value_of(arguments, i), 1, MAX_ANSWER_BUDGET_MS, "--budget-ms"));
        } else if (argument == "--load-budget") {
            options.sandbox.load_budget =
                parse_load_budget(value_of(arguments, i), "--load-budget");
        } else if (argument == "--time-bank") {
            options.sandbox.time_bank_percent =
                parse_time_bank(value_of(arguments, i), "--time-bank");
        } else if (argument == "--unconfined") {
            options.sandbox.unconfined = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (is_option(argument)) {
            throw UsageError("unknown option '" + argument + "'");
        } else {
            options.controllers.push_back(argument);
        }
    }

    if (watch && options.mode == Mode::Record) {
        throw UsageError("--watch and --record do not mix: watch a match, or film it");
    }
    const bool one_match = options.mode == Mode::Watch || options.mode == Mode::Record;
    if (options.mode == Mode::Tournament) {
        if (options.controllers.size() < 2)
            throw UsageError("--tournament needs at least two controllers");
        for (std::size_t i = 0; i < options.controllers.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                // Compares the arguments as typed, each pair once; main compares the loaded
                // controllers' names later.
                if (options.controllers[i] == options.controllers[j]) {
                    throw UsageError("--tournament: '" + options.controllers[i] +
                                     "' is listed twice (it would play itself)");
                }
            }
        }
    } else if (options.controllers.size() != 2) {
        throw UsageError("give two controllers, LEFT and RIGHT (got " +
                         std::to_string(options.controllers.size()) + ")");
    }
    if (one_match && seeds)
        throw UsageError("--seeds is for many matches; this plays one: use --seed");
    // Jobs need a flag of their own because options.jobs always holds a number, while json is
    // false until it is asked for.
    if (one_match && (jobs_given || options.json))
        throw UsageError("--jobs and --json are for headless matches");
    if (!one_match && seed) throw UsageError("--seed is for --watch and --record; use --seeds");
    if (options.mode == Mode::Watch && minutes)
        throw UsageError("--watch plays until the window closes: no --minutes");
    for (const std::string& controller : options.controllers) {
        if (controller == HUMAN && options.mode != Mode::Watch) {
            throw UsageError("'human' plays at the keyboard, in a window: use --watch");
        }
    }

    // A film lasts one minute by default and a headless match ten; a watched match gets ten too,
    // but watch() does not read it.
    options.minutes = minutes.value_or(options.mode == Mode::Record ? 1.0 : 10.0);
    if (one_match) {
        options.seeds = {seed.value_or(1)};
    } else {
        options.seeds = seeds.value_or(parse_seed_list("1-10"));
    }
    return options;
}
