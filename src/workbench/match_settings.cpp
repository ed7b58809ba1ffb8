/*
 * Checks match settings and converts them to the types the matches use, throwing UsageError with
 * the setting's name and the rejected value. Most settings come in two forms: one takes a number,
 * the other parses text and quotes it as typed. Both forms apply the same limits. Seeds come as a
 * text list with ranges or as plain numbers, and either way must be distinct and no more than
 * MAX_SEEDS.
 */
#include "sandlark/workbench/match_settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "sandlark/text.h"
#include "sandlark/workbench/headless.h"

std::uint64_t whole_number(std::string_view text, std::uint64_t low, std::uint64_t high,
                           const std::string& what) {
    if (text.empty()) throw UsageError(what + ": an empty number");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached, so 12x fails, and from_chars takes neither a sign for an unsigned
    // value nor leading spaces. A number too large for 64 bits comes back as an error.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw UsageError(what + ": not a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ": '" + std::string(text) + "'");
    }
    return value;
}

namespace {

// The whole text as a number, or nothing.
std::optional<double> number_in(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts inf and nan, so callers must apply a range test that both of them
    // fail.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

// A match of at least one frame: fewer minutes would be played as none at all.
bool minutes_allowed(double minutes) {
    // The range is tested first, so frames_in only rounds a bounded number. It rounds to the
    // nearest frame: half a frame passes as one, and less is refused.
    return minutes > 0.0 && minutes <= MAX_MINUTES && frames_in(minutes) >= 1;
}

bool load_seconds_allowed(double seconds) {
    // The lower limit is one millisecond, so load_budget never rounds down to an empty budget. NaN
    // fails both comparisons.
    return seconds >= 0.001 && seconds <= MAX_LOAD_SECONDS;
}

// The rules' messages, with the value as it was given.
UsageError bad_minutes(const std::string& what, const std::string& given) {
    return UsageError(what +
                      ": not a number of minutes above 0 (enough for a frame) and at most a "
                      "week: '" +
                      given + "'");
}

UsageError bad_load_seconds(const std::string& what, const std::string& given) {
    return UsageError(what + ": not a number of seconds from 0.001 to 60: '" + given + "'");
}

}  // namespace

double check_minutes(double minutes, const std::string& what) {
    if (!minutes_allowed(minutes)) throw bad_minutes(what, sandlark::format("%g", minutes));
    return minutes;
}

double parse_minutes(const std::string& text, const std::string& what) {
    const std::optional<double> value = number_in(text);
    // Tested here and not through check_minutes, so that the message quotes the text and not a
    // reformatted number.
    if (!value || !minutes_allowed(*value)) throw bad_minutes(what, text);
    return *value;
}

std::chrono::milliseconds answer_budget(std::int64_t milliseconds, const std::string& what) {
    // The argument is signed, so a negative number arrives as it is and is refused instead of
    // wrapping to a huge budget.
    if (milliseconds < 1 || milliseconds > MAX_ANSWER_BUDGET_MS) {
        throw UsageError(what + ": not a whole number from 1 to " +
                         std::to_string(MAX_ANSWER_BUDGET_MS) + ": " +
                         std::to_string(milliseconds));
    }
    return std::chrono::milliseconds(milliseconds);
}

std::chrono::milliseconds load_budget(double seconds, const std::string& what) {
    if (!load_seconds_allowed(seconds))
        throw bad_load_seconds(what, sandlark::format("%g", seconds));
    // Rounded to the nearest millisecond: 2.5 seconds become 2500.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

std::chrono::milliseconds parse_load_budget(const std::string& text, const std::string& what) {
    const std::optional<double> value = number_in(text);
    // Tested before load_budget repeats the test, so a refusal shows the text as it was typed.
    if (!value || !load_seconds_allowed(*value)) throw bad_load_seconds(what, text);
    return load_budget(*value, what);
}

namespace {
UsageError bad_time_bank(const std::string& what, const std::string& given) {
    return UsageError(what + ": not a percentage from 0 to 100: '" + given + "'");
}
}  // namespace

double time_bank_percent(double percent, const std::string& what) {
    // Written as a negated range because NaN fails every comparison: percent < 0 || percent > 100
    // would let it through.
    if (!(percent >= 0.0 && percent <= 100.0))
        throw bad_time_bank(what, sandlark::format("%g", percent));
    return percent;
}

double parse_time_bank(const std::string& text, const std::string& what) {
    const std::optional<double> value = number_in(text);
    if (!value || !(*value >= 0.0 && *value <= 100.0)) throw bad_time_bank(what, text);
    return *value;
}

// Reads items between commas, each a seed or an inclusive range, and keeps their order: 1-3,7
// gives 1, 2, 3, 7. An empty text, a trailing comma or a doubled one leaves an empty item, which
// is refused.
std::vector<std::uint32_t> parse_seed_list(const std::string& text, const std::string& what) {
    constexpr std::uint64_t highest = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> seeds;
    std::string_view rest = text;
    std::unordered_set<std::uint32_t> listed;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (item.empty()) {
            throw UsageError(what + ": an empty item in '" + text +
                             "' (a list is seeds and ranges such as 1-20 or 1,4,9-12)");
        }
        const std::size_t dash = item.find('-');
        // A leading dash would otherwise split into an empty first number and give a less helpful
        // message.
        if (dash == 0) {
            throw UsageError(what + ": seeds are whole numbers from 0, not '" + std::string(item) +
                             "'");
        }
        const std::uint64_t first = whole_number(item.substr(0, dash), 0, highest, what);
        // Without a dash the item is a range of one. In 1-2-3 the second part is 2-3, which
        // whole_number refuses.
        const std::uint64_t last = dash == std::string_view::npos
                                       ? first
                                       : whole_number(item.substr(dash + 1), 0, highest, what);
        if (last < first)
            throw UsageError(what + ": a range runs upwards: '" + std::string(item) + "'");
        // Counted before the loop, so a range such as 0-4294967295 is refused without being
        // expanded. The count is 64-bit and cannot overflow, and seeds never holds more than
        // MAX_SEEDS, so the subtraction cannot wrap.
        if (last - first + 1 > MAX_SEEDS - seeds.size()) {
            throw UsageError(what + ": more than " + std::to_string(MAX_SEEDS) + " seeds");
        }
        for (std::uint64_t seed = first; seed <= last; ++seed) {
            // insert() reports false for a seed already present, which also catches overlapping
            // ranges: 1-5,3 fails at 3.
            if (!listed.insert(static_cast<std::uint32_t>(seed)).second) {
                throw UsageError(what + ": seed " + std::to_string(seed) + " is listed twice in '" +
                                 text + "'");
            }
            seeds.push_back(static_cast<std::uint32_t>(seed));
        }
        // Leaving before the prefix is removed matters: npos + 1 is 0, so the same item would be
        // read again for ever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return seeds;
}

// The counterpart of parse_seed_list for seeds that are already numbers. Order is kept, and an
// empty list gives an empty result.
std::vector<std::uint32_t> check_seeds(const std::vector<long long>& given,
                                       const std::string& what) {
    constexpr long long highest = std::numeric_limits<std::uint32_t>::max();
    if (given.size() > MAX_SEEDS) {
        throw UsageError(what + ": more than " + std::to_string(MAX_SEEDS) + " seeds");
    }
    std::vector<std::uint32_t> seeds;
    std::unordered_set<long long> listed;
    for (const long long seed : given) {
        // Tested in long long before the cast, which would otherwise turn 4294967296 into seed 0.
        if (seed < 0 || seed > highest) {
            throw UsageError(what + ": not a whole number from 0 to " + std::to_string(highest) +
                             ": '" + std::to_string(seed) + "'");
        }
        if (!listed.insert(seed).second) {
            throw UsageError(what + ": seed " + std::to_string(seed) + " is listed twice");
        }
        seeds.push_back(static_cast<std::uint32_t>(seed));
    }
    return seeds;
}
