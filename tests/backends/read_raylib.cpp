#include <cstring>

#include "raylib_pixels.h"
#include "read_target.h"

Picture read_target(const RenderTexture2D& target) {
    const Texture& t = target.texture;
    const std::vector<unsigned char> rgba =
        raylib_texture_rgba(t.id, t.width, t.height, t.mipmaps, t.format);
    Picture picture{t.width, t.height, {}};
    picture.pixels.resize(static_cast<std::size_t>(t.width) * t.height);
    const std::size_t row_bytes = sizeof(Color) * t.width;
    for (int y = 0; y < t.height; ++y) {  // turned upright
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * t.width],
                    &rgba[static_cast<std::size_t>(t.height - 1 - y) * row_bytes], row_bytes);
    }
    return picture;
}
