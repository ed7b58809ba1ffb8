// What the arena prints about headless matches: one line per match and a summary, as text for
// people or as JSON lines for scripts. Every figure comes from the simulated matches alone, so
// the same matches always print the same bytes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "arena/play.h"

std::string match_line(const MatchResult& result);
std::string summary(std::span<const MatchResult> results);

std::string match_json(const MatchResult& result);
std::string summary_json(std::span<const MatchResult> results);

// A string as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

// printf into a string of whatever length it needs (a controller's name may be a long path).
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}
