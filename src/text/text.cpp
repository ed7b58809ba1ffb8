/*
 * Turns arbitrary bytes into text fit for JSON, for a terminal or for a byte limit. The three
 * walks share one strict UTF-8 decoder, which gives length 0 where no valid character starts; the
 * walk then replaces or escapes that one byte and moves on by one, so it always advances. The JSON
 * and terminal walks escape control characters, while the limiting walk keeps them, so
 * untrusted_text limits first and escapes afterwards.
 */
#include "sandlark/text.h"

namespace sandlark {

namespace {

// One character of UTF-8: its length in bytes (0 where no valid character starts) and its code.
struct Character {
    std::size_t length = 0;
    unsigned code = 0;
};

// Needs at < text.size(). The lead byte gives the length, the first bits of the code and the
// smallest code that needs that length; each later byte adds six bits. E2 82 AC starts with 2,
// becomes 0x82, then 0x20AC; C0 80 gives 0, below its minimum of 0x80, and is refused.
Character character_at(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80) return {1, lead};
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
    return {length, code};
}

// Characters that steer a terminal or the direction of text rather than show: C0 and DEL, C1,
// and the bidirectional controls, which can make a name read as something else.
bool is_control(unsigned code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string control_escape(unsigned code) {
    switch (code) {
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\r': return "\\r";
        default: return code < 0x80 ? format("\\x%02x", code) : format("\\u%04x", code);
    }
}

}  // namespace

std::string json_string(const std::string& text) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const Character c = character_at(text, at);
        if (c.length == 0) {
            quoted += replacement;  // JSON is Unicode: a byte that is no character cannot stay
            ++at;
            continue;
        }
        if (c.code == '"' || c.code == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c.code);
        } else if (c.code == '\t') {
            quoted += "\\t";
        } else if (c.code == '\n') {
            quoted += "\\n";
        } else if (is_control(c.code)) {
            // Four digits are enough: the highest code is_control accepts is 0x2069.
            quoted += format("\\u%04x", c.code);
        } else {
            quoted += text.substr(at, c.length);
        }
        at += c.length;
    }
    return quoted + "\"";
}

std::string printable(const std::string& text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const Character c = character_at(text, at);
        if (c.length == 0) {
            shown += format("\\x%02x", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        shown += is_control(c.code) ? control_escape(c.code) : text.substr(at, c.length);
        at += c.length;
    }
    return shown;
}

// The limit counts bytes of the result, where a replacement takes three, and a character is kept
// whole or left out. With max_bytes 4, "ab" followed by a three-byte character gives "ab", since 2
// + 3 is over 4.
std::string valid_utf8(const std::string& text, std::size_t max_bytes) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string valid;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_at(text, at).length;
        const std::string piece = length > 0 ? text.substr(at, length) : replacement;
        if (valid.size() + piece.size() > max_bytes) break;
        valid += piece;
        at += length > 0 ? length : 1;
    }
    return valid;
}

// The limit applies before escaping, so the result can be longer than max_bytes: one ESC byte
// becomes the four characters \x1b.
std::string untrusted_text(const std::string& text, std::size_t max_bytes) {
    return printable(valid_utf8(text, max_bytes));
}

}  // namespace sandlark
