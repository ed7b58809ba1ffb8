// Draws a fixed set of the game's states into its 1280 x 720 render target, with whichever backend
// it is linked to, and writes each picture as a binary PPM into a folder: the same frames from
// both backends, for compare_backends.py to hold to each other.
// Usage: draw_states OUT_DIR
#include <cstdint>
#include <cstdio>
#include <string>

#include "read_target.h"
#include "sandlark/game/controllers.h"
#include "sandlark/game/debug_draw.h"
#include "sandlark/game/frame_loop.h"

namespace {

struct Shot {
    const char* name;
    std::uint64_t frame;  // shots come in the order of their frames
    Camera2D camera;
    bool outlines;
};

// The start camera zoomed out and turned, so that the clear colour and turned pictures show.
constexpr Camera2D TURNED{
    .offset = {640.0f, 360.0f}, .target = {100.0f, -300.0f}, .rotation = 7.0f, .zoom = 0.6f};

// A shot named NAME_outlines is NAME's frame with the physics outlines over it.
constexpr Shot SHOTS[] = {
    {"start", 0, START_CAMERA, false},     {"serve", 20, START_CAMERA, false},
    {"rally", 400, START_CAMERA, false},   {"rally_outlines", 400, START_CAMERA, true},
    {"turned", 1300, TURNED, false},       {"turned_outlines", 1300, TURNED, true},
    {"score", 20000, START_CAMERA, false}, {"later_score", 45000, START_CAMERA, false},
};

bool write_ppm(const std::string& path, const Picture& picture) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
    for (const Color& c : picture.pixels) {
        const unsigned char rgb[3] = {c.r, c.g, c.b};
        std::fwrite(rgb, 1, 3, out);
    }
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    GameWindow window(FLAG_WINDOW_HIDDEN);
    if (!IsWindowReady()) return 1;
    RenderTarget target;
    Match match;
    match.set_up_headless(11, dummy_shooter_controller, simple_prediction_controller);
    for (const Shot& shot : SHOTS) {
        while (match.frames < shot.frame) match.step();
        match.compose(target.target, shot.camera);
        if (shot.outlines) {
            BeginTextureMode(target.target);
            BeginMode2D(shot.camera);
            draw_physics_outlines(match.world.id());
            EndMode2D();
            EndTextureMode();
        }
        const std::string path = std::string(argv[1]) + "/" + shot.name + ".ppm";
        if (!write_ppm(path, read_target(target.target))) {
            std::fprintf(stderr, "draw_states: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: frame %llu, score %d:%d\n", shot.name,
                    static_cast<unsigned long long>(match.frames), match.court.get_left_score(),
                    match.court.get_right_score());
    }
    return 0;
}
