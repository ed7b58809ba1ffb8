// Sandlark: a beach-volleyball match that plays itself.
#include "match.h"
#include "renderer.h"

namespace {

constexpr int TARGET_WIDTH = 1280;
constexpr int TARGET_HEIGHT = 720;
constexpr float PAN_STEP = 5.0f;     // camera-space pixels per frame
constexpr float ZOOM_STEP = 1.01f;   // factor per frame
constexpr Color CLEAR_COLOR{20, 20, 20, 255};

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

void move_camera(Camera2D& camera) {
    if (IsKeyDown(KEY_RIGHT)) camera.target.x += PAN_STEP;
    if (IsKeyDown(KEY_LEFT)) camera.target.x -= PAN_STEP;
    if (IsKeyDown(KEY_UP)) camera.target.y -= PAN_STEP;
    if (IsKeyDown(KEY_DOWN)) camera.target.y += PAN_STEP;
    if (IsKeyDown(KEY_COMMA)) camera.zoom /= ZOOM_STEP;
    if (IsKeyDown(KEY_PERIOD)) camera.zoom *= ZOOM_STEP;
}

// Scales the composed picture into the window, whole and centred, with black bars.
void present(const RenderTexture2D& target) {
    const Texture& picture = target.texture;
    const Rectangle source{0.0f, 0.0f, static_cast<float>(picture.width),
                           -static_cast<float>(picture.height)};  // stored bottom-up
    BeginDrawing();
    ClearBackground(BLACK);
    DrawTexturePro(picture, source,
                   letterbox(GetScreenWidth(), GetScreenHeight(), TARGET_WIDTH, TARGET_HEIGHT),
                   {0.0f, 0.0f}, 0.0f, WHITE);
    EndDrawing();
}

}  // namespace

int main() {
    Window window;
    if (!IsWindowReady()) return 1;  // the renderer has said why
    RenderTarget render_target;
    Match match;  // the world, the court, the left and the right player

    Camera2D camera{.offset = {640.0f, 360.0f}, .target = {0.0f, -325.0f}, .rotation = 0.0f,
                    .zoom = 0.95f};

    while (!WindowShouldClose()) {
        move_camera(camera);
        if (IsKeyPressed(KEY_R)) match.court.reset_court();
        match.step();

        BeginTextureMode(render_target.target);
        BeginMode2D(camera);
        ClearBackground(CLEAR_COLOR);
        match.court.draw();
        match.left.draw();
        match.right.draw();
        EndMode2D();
        match.court.draw_ui(TARGET_WIDTH, TARGET_HEIGHT);
        EndTextureMode();

        present(render_target.target);
    }
    return 0;
}
