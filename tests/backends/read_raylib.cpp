#include <cstring>

#include "raylib/raylib_more.h"
#include "read_target.h"

Picture read_target(const RenderTexture2D& target) {
    const Image image = LoadImageFromTexture(target.texture);  // 8-bit RGBA, bottom row first
    Picture picture{image.width, image.height, {}};
    picture.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    const auto* rows = static_cast<const Color*>(image.data);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * image.width],
                    &rows[static_cast<std::size_t>(image.height - 1 - y) * image.width],
                    sizeof(Color) * image.width);
    }
    UnloadImage(image);
    return picture;
}
