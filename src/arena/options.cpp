#include "arena/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

namespace {

constexpr double MAX_MINUTES = 7 * 24 * 60.0;  // a simulated week
constexpr int MAX_JOBS = 256;

std::uint64_t whole_number(std::string_view text, std::uint64_t low, std::uint64_t high,
                           const std::string& what) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        throw UsageError(what + ": not a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ": '" + std::string(text) + "'");
    }
    return value;
}

double positive_minutes(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !(value > 0.0 && value <= MAX_MINUTES)) {
        throw UsageError("--minutes: not a number of minutes above 0 and at most a week: '" + text +
                         "'");
    }
    return value;
}

// The option's value: the next argument, which must be there.
const std::string& value_of(const std::vector<std::string>& arguments, std::size_t& i) {
    if (i + 1 >= arguments.size()) throw UsageError(arguments[i] + " needs a value");
    return arguments[++i];
}

// The film goes where the path says, into a folder that is already there.
void check_record_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    if (path.empty() || !file.has_filename()) throw UsageError("--record needs a file name");
    if (fs::is_directory(file, error)) throw UsageError("--record: '" + path + "' is a folder");
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) {
        throw UsageError("--record: no folder '" + folder.string() + "' to write into");
    }
}

bool is_option(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-';
}

}  // namespace

std::vector<std::uint32_t> parse_seed_list(const std::string& text) {
    constexpr std::uint64_t highest = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> seeds;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::uint64_t first = whole_number(item.substr(0, dash), 0, highest, "--seeds");
        const std::uint64_t last = dash == std::string_view::npos
                                       ? first
                                       : whole_number(item.substr(dash + 1), 0, highest, "--seeds");
        if (last < first)
            throw UsageError("--seeds: a range runs upwards: '" + std::string(item) + "'");
        if (last - first + 1 > MAX_SEEDS - seeds.size()) {
            throw UsageError("--seeds: more than " + std::to_string(MAX_SEEDS) + " seeds");
        }
        for (std::uint64_t seed = first; seed <= last; ++seed) {
            seeds.push_back(static_cast<std::uint32_t>(seed));
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return seeds;
}

ArenaOptions parse_arena_options(const std::vector<std::string>& arguments, int cores) {
    ArenaOptions options;
    options.jobs = std::clamp(cores, 1, MAX_JOBS);
    std::optional<double> minutes;
    std::optional<std::vector<std::uint32_t>> seeds;
    std::optional<std::uint32_t> seed;
    bool jobs_given = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.mode = Mode::Help;
            return options;
        } else if (argument == "--tournament") {
            options.mode = Mode::Tournament;
        } else if (argument == "--watch") {
            options.mode = Mode::Watch;
        } else if (argument == "--record") {
            options.mode = Mode::Record;
            options.record_path = value_of(arguments, i);
            check_record_path(options.record_path);
        } else if (argument == "--minutes") {
            minutes = positive_minutes(value_of(arguments, i));
        } else if (argument == "--seeds") {
            seeds = parse_seed_list(value_of(arguments, i));
        } else if (argument == "--seed") {
            seed = static_cast<std::uint32_t>(whole_number(
                value_of(arguments, i), 0, std::numeric_limits<std::uint32_t>::max(), "--seed"));
        } else if (argument == "--jobs") {
            options.jobs =
                static_cast<int>(whole_number(value_of(arguments, i), 1, MAX_JOBS, "--jobs"));
            jobs_given = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (is_option(argument)) {
            throw UsageError("unknown option '" + argument + "'");
        } else {
            options.controllers.push_back(argument);
        }
    }

    const bool one_match = options.mode == Mode::Watch || options.mode == Mode::Record;
    if (options.mode == Mode::Tournament) {
        if (options.controllers.size() < 2)
            throw UsageError("--tournament needs at least two controllers");
    } else if (options.controllers.size() != 2) {
        throw UsageError("give two controllers, LEFT and RIGHT (got " +
                         std::to_string(options.controllers.size()) + ")");
    }
    if (one_match && seeds)
        throw UsageError("--seeds is for many matches; this plays one: use --seed");
    if (one_match && (jobs_given || options.json))
        throw UsageError("--jobs and --json are for headless matches");
    if (!one_match && seed) throw UsageError("--seed is for --watch and --record; use --seeds");
    if (options.mode == Mode::Watch && minutes)
        throw UsageError("--watch plays until the window closes: no --minutes");

    options.minutes = minutes.value_or(options.mode == Mode::Record ? 1.0 : 10.0);
    if (one_match) {
        options.seeds = {seed.value_or(1)};
    } else {
        options.seeds = seeds.value_or(parse_seed_list("1-10"));
    }
    return options;
}
