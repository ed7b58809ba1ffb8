// A texture's pixels read back by raylib, in plain types: the file that reads them includes
// raylib's own header, which cannot share a file with sandlark/renderer.h.
#pragma once

#include <vector>

// 8-bit RGBA, bottom row first, as raylib stores a render texture.
std::vector<unsigned char> raylib_texture_rgba(unsigned id, int width, int height, int mipmaps,
                                               int format);
