// The settings of headless matches as people give them (the arena's command line, the Python
// module's arguments), checked the same way for both: minutes of play and serve seeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A setting that cannot be used, with one line saying why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr double MAX_MINUTES = 7 * 24 * 60.0;  // a simulated week
inline constexpr std::size_t MAX_SEEDS = 100000;
inline constexpr double MAX_LOAD_SECONDS = 60.0;
inline constexpr std::int64_t MAX_ANSWER_BUDGET_MS = 60'000;

// Each throws UsageError naming the setting as `what` ("--seeds" in the arena).
std::uint64_t whole_number(std::string_view text, std::uint64_t low, std::uint64_t high,
                           const std::string& what);
// Minutes of play: above 0 and at most a week.
double check_minutes(double minutes, const std::string& what);
double parse_minutes(const std::string& text, const std::string& what = "--minutes");
// The time a controller library has for each answer: 1 ms to a minute.
std::chrono::milliseconds answer_budget(std::int64_t milliseconds, const std::string& what);
// The time a controller library has to load, in seconds: 1 ms to a minute.
std::chrono::milliseconds load_budget(double seconds, const std::string& what);
std::chrono::milliseconds parse_load_budget(const std::string& text, const std::string& what);
// A controller library's time bank, in percent of the simulated time played: 0 to 100.
double time_bank_percent(double percent, const std::string& what);
double parse_time_bank(const std::string& text, const std::string& what);
// "1-20", "7", "1,4,9-12": at most MAX_SEEDS seeds, each from 0 to 2^32 - 1, none twice.
std::vector<std::uint32_t> parse_seed_list(const std::string& text,
                                           const std::string& what = "--seeds");
// The same rules for seeds given one by one.
std::vector<std::uint32_t> check_seeds(const std::vector<long long>& seeds,
                                       const std::string& what);
