/*
 * Walks a PNG's chunks in order, from the 8-byte signature to IEND, and returns at the first fault
 * without decompressing pixel data. Each chunk's length is bounded before its checksum is
 * computed, and the checksum is verified before the type and contents are used. The first chunk
 * has to be IHDR, whose width and height are held against the caller's limits.
 */
#include "png_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace renderer {
namespace {

std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The table is built on the first call and kept. Bits are taken lowest first, hence the right
// shifts and the reflected form of the polynomial.
std::uint32_t crc32(std::span<const unsigned char> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace

const char* png_problem(std::span<const unsigned char> bytes, int max_width, int max_height) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) {
        return "not a PNG file";
    }
    std::size_t at = 8;
    bool first = true;
    while (true) {
        // A chunk takes at least 12 bytes: length, type and checksum, 4 each. `at` never passes
        // the end, so the subtraction cannot wrap.
        if (bytes.size() - at < 12) return "truncated PNG file";
        const std::uint32_t length = big_endian(&bytes[at]);
        if (length > bytes.size() - at - 12) return "truncated PNG file";
        const auto typed = bytes.subspan(at + 4, length + 4);  // type and data
        if (crc32(typed) != big_endian(&bytes[at + 8 + length])) return "corrupt PNG file";
        const std::string_view type(reinterpret_cast<const char*>(typed.data()), 4);
        if (first) {
            if (type != "IHDR" || length != 13) return "corrupt PNG file";
            const std::uint32_t width = big_endian(&bytes[at + 8]);
            const std::uint32_t height = big_endian(&bytes[at + 12]);
            if (width == 0 || height == 0) return "corrupt PNG file";
            if (width > static_cast<std::uint32_t>(max_width) ||
                height > static_cast<std::uint32_t>(max_height)) {
                return "picture too large";
            }
            first = false;
        }
        // Bytes after IEND are not looked at; a file that lacks one ends in the 12-byte test
        // above.
        if (type == "IEND") return nullptr;
        at += 12 + length;
    }
}

}  // namespace renderer
