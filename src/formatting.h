// Text for reports: printf into a string of the length it needs, JSON string literals, and
// names from outside made fit to print.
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

// A string as a JSON string literal, quotes included: control characters escaped, UTF-8 kept.
std::string json_string(const std::string& text);

// A name for a line of text: control characters as C escapes ("\t", "\x01"), UTF-8 kept.
std::string printable(const std::string& text);

// At most `max_bytes` of the text as valid UTF-8: a byte that starts no valid character becomes
// U+FFFD, and a character is never cut in two.
std::string valid_utf8(const std::string& text, std::size_t max_bytes);
