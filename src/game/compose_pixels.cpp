// Kept apart from the frame loop: reading pixels back is the headless backend's, for the tools,
// and the game, which draws with raylib, never links it.
#include "sandlark/game/frame_loop.h"

Pixels compose_pixels(const Match& match, const RenderTarget& target) {
    match.compose(target.target, START_CAMERA);
    BeginTextureMode(target.target);
    Pixels pixels = ReadPixels(TARGET_WIDTH, TARGET_HEIGHT);
    EndTextureMode();
    return pixels;
}
