#include "read_target.h"

Picture read_target(const RenderTexture2D& target) {
    BeginTextureMode(target);
    Pixels pixels = ReadPixels(target.texture.width, target.texture.height);
    EndTextureMode();
    return {pixels.width, pixels.height, std::move(pixels.data)};
}
