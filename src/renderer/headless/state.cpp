/*
 * Holds the one State that the renderer's parts share, with the camera mapping and texture lookups
 * that read it.
 */
#include "state.h"

#include <cmath>
#include <cstdio>

namespace renderer {

State state;

void log_line(const char* level, const char* what, const char* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", level, what, detail);
}

// With target (10, 0), offset (100, 50), zoom 2 and no rotation, (13, 4) maps to (106, 58).
Vector2 to_target(Vector2 p) {
    if (!state.camera_active) return p;
    const Camera2D& c = state.camera;
    const float dx = p.x - c.target.x;
    const float dy = p.y - c.target.y;
    const float radians = c.rotation * static_cast<float>(M_PI) / 180.0f;
    const float cs = std::cos(radians);
    const float sn = std::sin(radians);
    return {c.offset.x + c.zoom * (cs * dx - sn * dy), c.offset.y + c.zoom * (sn * dx + cs * dy)};
}

// Zoom 1 without a camera agrees with to_target, which then returns points unchanged.
float camera_zoom() {
    return state.camera_active ? state.camera.zoom : 1.0f;
}

float camera_rotation() {
    return state.camera_active ? state.camera.rotation : 0.0f;
}

const TextureEntry* find_texture(unsigned id) {
    const auto found = state.textures.find(id);
    return found == state.textures.end() ? nullptr : &found->second;
}

void destroy_all_textures() {
    // Must run while the renderer still lives: SDL_DestroyRenderer frees its textures itself,
    // which would leave these pointers dangling.
    for (auto& [id, entry] : state.textures) SDL_DestroyTexture(entry.sdl);
    state.textures.clear();
}

}  // namespace renderer
