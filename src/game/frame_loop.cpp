/*
 * Opens the window, builds a match and runs it until the window is asked to close: each pass moves
 * the camera, steps the match once, composes it into an offscreen texture and presents that
 * texture. If no window could be opened, run_frame_loop returns 1 before building anything else.
 */
#include "sandlark/game/frame_loop.h"

#include "sandlark/game/draw.h"
#include "sandlark/renderer.h"

namespace {

ViewKeys view_keys(bool arrows) {
    return {.right = arrows && IsKeyDown(KEY_RIGHT),
            .left = arrows && IsKeyDown(KEY_LEFT),
            .up = arrows && IsKeyDown(KEY_UP),
            .down = arrows && IsKeyDown(KEY_DOWN),
            .zoom_out = IsKeyDown(KEY_COMMA),
            .zoom_in = IsKeyDown(KEY_PERIOD)};
}

}  // namespace

GameWindow::GameWindow(unsigned flags) {
    if (!PrepareWindow(flags)) return;  // it has said why; IsWindowReady() stays false
    SetConfigFlags(flags);
    InitWindow(TARGET_WIDTH, TARGET_HEIGHT, "Sandlark");
    SetTargetFPS(60);
}

GameWindow::~GameWindow() {
    if (IsWindowReady()) CloseWindow();
}

RenderTarget::RenderTarget() : target(LoadRenderTexture(TARGET_WIDTH, TARGET_HEIGHT)) {
    SetTextureFilter(target.texture, TEXTURE_FILTER_ANISOTROPIC_4X);
}

RenderTarget::~RenderTarget() {
    UnloadRenderTexture(target);
}

int run_frame_loop(const MatchSetUp& set_up, bool arrows_pan) {
    // Textures need the window's graphics context, so the window is declared first and thus
    // destroyed last.
    GameWindow window;
    if (!IsWindowReady()) return 1;
    RenderTarget render_target;
    Match match;  // the world, the court, the left and the right player
    if (set_up) set_up(match);

    Camera2D camera = START_CAMERA;
    while (!WindowShouldClose()) {
        move_camera(camera, view_keys(arrows_pan));
        if (IsKeyPressed(KEY_R)) match.court.reset_court();
        // One fixed step per pass, however long the pass took, so the pace of play follows the 60
        // fps target.
        match.step();

        match.compose(render_target.target, camera);
        PresentLetterboxed(render_target.target);
    }
    return 0;
}
