/*
 * Draws the outlines of Box2D's shapes with raylib. b2World_Draw walks the world and calls back
 * into the functions here, which turn world positions into camera pixels through to_camera and
 * draw at once. A raylib drawing mode must therefore be active when draw_physics_outlines is
 * called.
 */
#include "sandlark/game/debug_draw.h"

#include <algorithm>
#include <cmath>

#include "sandlark/game/draw.h"

Color convert_color(b2HexColor color, float alpha) {
    // NaN fails the comparison and becomes 0, so the cast to a byte below stays within 0 to 255;
    // an alpha of 0.5 gives 127.
    const float clamped = alpha >= 0.0f ? std::min(alpha, 1.0f) : 0.0f;
    return {static_cast<std::uint8_t>((color >> 16) & 0xFF),
            static_cast<std::uint8_t>((color >> 8) & 0xFF), static_cast<std::uint8_t>(color & 0xFF),
            static_cast<std::uint8_t>(clamped * 255.0f)};
}

void dd_solid_polygon(b2Transform transform, const b2Vec2* vertices, int vertex_count, float,
                      b2HexColor color, void*) {
    const int count = std::min(vertex_count, B2_MAX_POLYGON_VERTICES);
    if (count < 1) return;
    Vector2 points[B2_MAX_POLYGON_VERTICES + 1];
    const float c = transform.q.c;
    const float s = transform.q.s;
    for (int i = 0; i < count; ++i) {
        const b2Vec2 v = vertices[i];
        // The vertices come in the body's own frame: turn them by (c, s), then shift them by p.
        points[i] =
            to_camera({transform.p.x + c * v.x - s * v.y, transform.p.y + s * v.x + c * v.y});
    }
    // DrawLineStrip leaves the shape open, so the array's extra slot repeats the first corner.
    points[count] = points[0];
    DrawLineStrip(points, count + 1, convert_color(color, 1.0f));
}

void dd_solid_circle(b2Transform transform, float radius, b2HexColor color, void*) {
    const Vector2 centre = to_camera(transform.p);
    const int cx = static_cast<int>(centre.x);
    const int cy = static_cast<int>(centre.y);
    const float r = PIXELS_PER_METER * radius;
    const Color line = convert_color(color, 1.0f);
    DrawCircleLines(cx, cy, r, line);
    const float angle = std::atan2(transform.q.s, transform.q.c);
    // The radius line shows how far the body has turned; the sine is subtracted because screen y
    // grows downwards.
    DrawLine(cx, cy, static_cast<int>(centre.x + r * std::cos(angle)),
             static_cast<int>(centre.y - r * std::sin(angle)), line);
}

void dd_draw_point(b2Vec2 p, float size, b2HexColor color, void*) {
    const Vector2 at = to_camera(p);
    DrawCircle(static_cast<int>(at.x), static_cast<int>(at.y), size, convert_color(color, 1.0f));
}

b2DebugDraw outline_debug_draw() {
    b2DebugDraw draw = b2DefaultDebugDraw();
    draw.DrawSolidPolygonFcn = dd_solid_polygon;
    draw.DrawSolidCircleFcn = dd_solid_circle;
    draw.DrawPointFcn = dd_draw_point;
    draw.drawShapes = true;
    return draw;
}

void draw_physics_outlines(b2WorldId world_id) {
    b2DebugDraw draw = outline_debug_draw();
    b2World_Draw(world_id, &draw);
}
