#include "raylib_pixels.h"

#include <cstring>

#include "raylib/raylib_header.h"

std::vector<unsigned char> raylib_texture_rgba(unsigned id, int width, int height, int mipmaps,
                                               int format) {
    const Image image = LoadImageFromTexture(Texture{id, width, height, mipmaps, format});
    std::vector<unsigned char> rgba(static_cast<std::size_t>(image.width) * image.height * 4);
    if (image.data != nullptr) std::memcpy(rgba.data(), image.data, rgba.size());
    UnloadImage(image);
    return rgba;
}
