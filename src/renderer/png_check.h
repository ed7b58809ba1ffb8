// A PNG file's structure checked before it is decoded, so that a bad file gets one clear line in
// the log instead of the decoder's chatter, and an oversized one is never decoded into memory.
#pragma once

#include <span>

namespace renderer {

// What is wrong with the file's bytes ("not a PNG file", "truncated PNG file", "corrupt PNG
// file", "picture too large"), or nullptr when every chunk is whole and the picture fits.
const char* png_problem(std::span<const unsigned char> bytes, int max_width, int max_height);

}  // namespace renderer
