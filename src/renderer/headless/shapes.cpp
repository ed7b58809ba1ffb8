// Lines and circles, one pixel wide whatever the zoom, through the camera.
#include <SDL.h>

#include <cmath>

#include "sandlark/renderer.h"
#include "state.h"

using namespace renderer;

namespace {

constexpr int CIRCLE_SEGMENTS = 36;

Vector2 on_circle(int center_x, int center_y, float radius, int segment) {
    const float radians =
        static_cast<float>(segment) * 2.0f * static_cast<float>(M_PI) / CIRCLE_SEGMENTS;
    return {static_cast<float>(center_x) + radius * std::cos(radians),
            static_cast<float>(center_y) + radius * std::sin(radians)};
}

// The 37 points of the rim, the last one closing it.
void circle_rim(int center_x, int center_y, float radius, Vector2 (&rim)[CIRCLE_SEGMENTS + 1]) {
    for (int i = 0; i <= CIRCLE_SEGMENTS; ++i) rim[i] = on_circle(center_x, center_y, radius, i);
}

}  // namespace

void DrawLine(int start_x, int start_y, int end_x, int end_y, Color color) {
    const Vector2 points[] = {{static_cast<float>(start_x), static_cast<float>(start_y)},
                              {static_cast<float>(end_x), static_cast<float>(end_y)}};
    DrawLineStrip(points, 2, color);
}

// raylib hands OpenGL each segment's ends as they are, and OpenGL lights the pixels the segment
// leaves (its last one not). SDL, told to draw lines with OpenGL too, moves both ends half a pixel
// and the last a quarter pixel further on; each segment is given to it moved back by as much. The
// render texture is upright here and bottom-up in raylib, so a segment exactly on a pixel row
// would light the row above raylib's: a 256th of a pixel downwards breaks the tie raylib's way.
void DrawLineStrip(const Vector2* points, int point_count, Color color) {
    if (state.renderer == nullptr || point_count < 2) return;
    constexpr float to_centre = 0.5f;
    constexpr float sdl_overshoot = 0.25f;
    constexpr float tie = 1.0f / 256.0f;
    SDL_SetRenderDrawBlendMode(state.renderer, state.blend);
    SDL_SetRenderDrawColor(state.renderer, color.r, color.g, color.b, color.a);
    Vector2 from = to_target(points[0]);
    for (int i = 1; i < point_count; ++i) {
        const Vector2 to = to_target(points[i]);
        const float dx = to.x - from.x;
        const float dy = to.y - from.y;
        const float length = std::hypot(dx, dy);
        if (length > sdl_overshoot) {  // shorter ones light nothing in raylib either
            const float back = sdl_overshoot / length;
            SDL_RenderDrawLineF(state.renderer, from.x - to_centre, from.y - to_centre + tie,
                                to.x - to_centre - dx * back, to.y - to_centre - dy * back + tie);
        }
        from = to;
    }
}

void DrawCircleLines(int center_x, int center_y, float radius, Color color) {
    Vector2 rim[CIRCLE_SEGMENTS + 1];
    circle_rim(center_x, center_y, radius, rim);
    DrawLineStrip(rim, CIRCLE_SEGMENTS + 1, color);
}

void DrawCircle(int center_x, int center_y, float radius, Color color) {
    if (state.renderer == nullptr) return;
    const SDL_Color tint{color.r, color.g, color.b, color.a};
    const Vector2 centre = to_target({static_cast<float>(center_x), static_cast<float>(center_y)});
    Vector2 rim[CIRCLE_SEGMENTS + 1];
    circle_rim(center_x, center_y, radius, rim);
    for (Vector2& point : rim) point = to_target(point);
    SDL_Vertex vertices[CIRCLE_SEGMENTS * 3];
    for (int i = 0; i < CIRCLE_SEGMENTS; ++i) {
        vertices[3 * i] = {{centre.x, centre.y}, tint, {0.0f, 0.0f}};
        vertices[3 * i + 1] = {{rim[i].x, rim[i].y}, tint, {0.0f, 0.0f}};
        vertices[3 * i + 2] = {{rim[i + 1].x, rim[i + 1].y}, tint, {0.0f, 0.0f}};
    }
    SDL_SetRenderDrawBlendMode(state.renderer, state.blend);
    SDL_RenderGeometry(state.renderer, nullptr, vertices, CIRCLE_SEGMENTS * 3, nullptr, 0);
}
