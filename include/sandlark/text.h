// Text for reports: printf into a string of the length it needs, JSON string literals, and
// names from outside made fit to print.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

namespace sandlark {

// printf into a string of whatever length it needs (a controller's name may be a long path).
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// A string as a JSON string literal, quotes included: control characters escaped (C0, C1 and
// the bidirectional ones), valid UTF-8 kept, any other byte as U+FFFD. Always valid JSON.
std::string json_string(const std::string& text);

// Text for a line on a terminal: control characters as escapes ("\t", "\x1b", "\u202e") and
// bytes that start no UTF-8 character as "\xff"; valid UTF-8 kept. Applying it twice changes
// nothing more.
std::string printable(const std::string& text);

// At most `max_bytes` of the text as valid UTF-8: a byte that starts no valid character becomes
// U+FFFD, and a character is never cut in two.
std::string valid_utf8(const std::string& text, std::size_t max_bytes);

// Text from code we did not write (a controller's name, why it failed): at most `max_bytes` of
// it as valid UTF-8, then printable, so that it is safe on every path it takes.
std::string untrusted_text(const std::string& text, std::size_t max_bytes);

}  // namespace sandlark
