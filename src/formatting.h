// Text for reports: printf into a string of the length it needs, and JSON string literals.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

// printf into a string of whatever length it needs (a controller's name may be a long path).
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// A string as a JSON string literal, quotes included.
std::string json_string(const std::string& text);
