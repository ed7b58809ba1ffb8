/*
 * Works through text from outside byte by byte or character by character and returns a new string.
 * json_string and printable escape by byte value, so the bytes of a multi-byte character, all 0x80
 * or above, pass through as they are. valid_utf8 does check them: it asks character_length about
 * each position and copies or replaces accordingly.
 */
#include "formatting.h"

namespace {

// The length of the valid UTF-8 character at `at`, or 0.
std::size_t character_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The smallest code that needs this length. C0 80 decodes to 0, below 0x80, and is refused.
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // A character cut off by the end of the text is invalid, and the loop below must not read past
    // it.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

std::string control_escape(unsigned char c) {
    switch (c) {
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\r': return "\\r";
        default: return format("\\x%02x", c);
    }
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += format("\\u%04x", byte);
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += control_escape(byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string valid_utf8(const std::string& text, std::size_t max_bytes) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string valid;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_length(text, at);
        const std::string piece = length > 0 ? text.substr(at, length) : replacement;
        // The limit counts output bytes, and a replacement takes three for one. The first piece
        // that does not fit ends the text, even if a later one would.
        if (valid.size() + piece.size() > max_bytes) break;
        valid += piece;
        // After a bad byte only that byte is skipped, so "\xE2" followed by "A" still keeps the
        // "A".
        at += length > 0 ? length : 1;
    }
    return valid;
}
