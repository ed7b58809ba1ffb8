// Presenting the composed picture, letter-boxed: written in raylib's calls, so both backends
// compile this one file.
#include <algorithm>

#include "sandlark/renderer.h"

// The smaller ratio fits both sides, and half of what is left over goes before the picture. A 1280
// x 720 target in a 1920 x 1200 window has ratios 1.5 and 1.67, so it is drawn 1920 x 1080 at (0,
// 60). The target's sides must not be 0, as they divide.
Rectangle letterbox(int window_width, int window_height, int target_width, int target_height) {
    const float width = static_cast<float>(window_width);
    const float height = static_cast<float>(window_height);
    const float scale = std::min(width / static_cast<float>(target_width),
                                 height / static_cast<float>(target_height));
    return {(width - static_cast<float>(target_width) * scale) * 0.5f,
            (height - static_cast<float>(target_height) * scale) * 0.5f,
            static_cast<float>(target_width) * scale, static_cast<float>(target_height) * scale};
}

void PresentLetterboxed(const RenderTexture2D& target) {
    const Texture& picture = target.texture;
    const Rectangle source{0.0f, 0.0f, static_cast<float>(picture.width),
                           -static_cast<float>(picture.height)};  // stored bottom-up
    BeginDrawing();
    // Paints the bars too, which the picture does not cover.
    ClearBackground(BLACK);
    DrawTexturePro(picture, source,
                   letterbox(GetScreenWidth(), GetScreenHeight(), picture.width, picture.height),
                   {0.0f, 0.0f}, 0.0f, WHITE);
    EndDrawing();
}
