// Sandlark: a beach-volleyball match that plays itself.
#include "draw.h"
#include "match.h"
#include "renderer.h"

namespace {

constexpr int TARGET_WIDTH = 1280;
constexpr int TARGET_HEIGHT = 720;

// The window and its graphics context; closed last.
class Window {
  public:
    Window() {
        SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_VSYNC_HINT);
        InitWindow(TARGET_WIDTH, TARGET_HEIGHT, "Sandlark");
        SetTargetFPS(60);
    }
    ~Window() { CloseWindow(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

// Every frame is composed here at 1280 x 720, then scaled into the window.
class RenderTarget {
  public:
    RenderTarget() : target(LoadRenderTexture(TARGET_WIDTH, TARGET_HEIGHT)) {
        SetTextureFilter(target.texture, TEXTURE_FILTER_ANISOTROPIC_4X);
    }
    ~RenderTarget() { UnloadRenderTexture(target); }
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    RenderTexture2D target;
};

ViewKeys view_keys() {
    return {.right = IsKeyDown(KEY_RIGHT),
            .left = IsKeyDown(KEY_LEFT),
            .up = IsKeyDown(KEY_UP),
            .down = IsKeyDown(KEY_DOWN),
            .zoom_out = IsKeyDown(KEY_COMMA),
            .zoom_in = IsKeyDown(KEY_PERIOD)};
}

}  // namespace

int main() {
    Window window;
    if (!IsWindowReady()) return 1;  // the renderer has said why
    RenderTarget render_target;
    Match match;  // the world, the court, the left and the right player

    Camera2D camera{
        .offset = {640.0f, 360.0f}, .target = {0.0f, -325.0f}, .rotation = 0.0f, .zoom = 0.95f};

    while (!WindowShouldClose()) {
        move_camera(camera, view_keys());
        if (IsKeyPressed(KEY_R)) match.court.reset_court();
        match.step();

        match.compose(render_target.target, camera);
        PresentLetterboxed(render_target.target);
    }
    return 0;
}
