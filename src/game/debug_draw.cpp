/*
 * Draws the outlines of the physics shapes over the game's coordinates. draw_physics_outlines
 * lends the world an OutlineBridge for one pass; Box2D calls it back for each shape, and the
 * bridge packs the colour and passes the shape to the dd_ functions. These turn metres into camera
 * coordinates with to_camera and draw with raylib.
 */
#include "sandlark/game/debug_draw.h"

#include <algorithm>
#include <cmath>

#include "sandlark/game/draw.h"
#include "sandlark/physics.h"

Color convert_color(HexColor color, float alpha) {
    // Not a number fails the comparison and becomes 0, so the cast to a byte below stays in range.
    const float clamped = alpha >= 0.0f ? std::min(alpha, 1.0f) : 0.0f;
    return {static_cast<std::uint8_t>((color >> 16) & 0xFF),
            static_cast<std::uint8_t>((color >> 8) & 0xFF), static_cast<std::uint8_t>(color & 0xFF),
            static_cast<std::uint8_t>(clamped * 255.0f)};
}

void dd_solid_polygon(b2Transform transform, const b2Vec2* vertices, int vertex_count, float,
                      HexColor color, void*) {
    // The array holds the maximum number of vertices plus one, the extra place being for the
    // repeated first point.
    const int count = std::min(vertex_count, b2_maxPolygonVertices);
    if (count < 1) return;
    Vector2 points[b2_maxPolygonVertices + 1];
    const float c = transform.q.c;
    const float s = transform.q.s;
    for (int i = 0; i < count; ++i) {
        const b2Vec2 v = vertices[i];
        // Rotate, then move: with c = 0, s = 1 and the body at (2, 3), the vertex (1, 0) lands at
        // (2, 4).
        points[i] =
            to_camera({transform.p.x + c * v.x - s * v.y, transform.p.y + s * v.x + c * v.y});
    }
    // A line strip does not close itself, so the first point is repeated at the end.
    points[count] = points[0];
    DrawLineStrip(points, count + 1, convert_color(color, 1.0f));
}

void dd_solid_circle(b2Transform transform, float radius, HexColor color, void*) {
    const Vector2 centre = to_camera(transform.p);
    const int cx = static_cast<int>(centre.x);
    const int cy = static_cast<int>(centre.y);
    const float r = PIXELS_PER_METER * radius;
    const Color line = convert_color(color, 1.0f);
    DrawCircleLines(cx, cy, r, line);
    const float angle = std::atan2(transform.q.s, transform.q.c);
    // The radius line shows how far the circle has turned. The sine is subtracted because y grows
    // downward on the screen.
    DrawLine(cx, cy, static_cast<int>(centre.x + r * std::cos(angle)),
             static_cast<int>(centre.y - r * std::sin(angle)), line);
}

void dd_draw_point(b2Vec2 p, float size, HexColor color, void*) {
    const Vector2 at = to_camera(p);
    // The size is used as a radius in camera units, not scaled from metres as a circle's radius
    // is.
    DrawCircle(static_cast<int>(at.x), static_cast<int>(at.y), size, convert_color(color, 1.0f));
}

namespace {

HexColor pack(const b2Color& color) {
    auto byte = [](float channel) {
        return static_cast<HexColor>(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return (byte(color.r) << 16) | (byte(color.g) << 8) | byte(color.b);
}

b2Transform at(b2Vec2 position) {
    b2Transform transform;
    transform.Set(position, 0.0f);
    return transform;
}

// Box2D 2.4.1 hands world-space vertices and float colours; the callbacks take a transform and
// 0xRRGGBB.
class OutlineBridge final : public b2Draw {
  public:
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override {
        // The vertices are already in world space, so the transform must change nothing.
        dd_solid_polygon(at({0.0f, 0.0f}), vertices, count, 0.0f, pack(color), nullptr);
    }
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override {
        dd_solid_polygon(at({0.0f, 0.0f}), vertices, count, 0.0f, pack(color), nullptr);
    }
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& color) override {
        dd_solid_circle(at(centre), radius, pack(color), nullptr);
    }
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis,
                         const b2Color& color) override {
        b2Transform transform;
        transform.p = centre;
        // The axis is the circle's own x axis as a unit vector, so its parts are already the
        // cosine and sine of the angle.
        transform.q.c = axis.x;
        transform.q.s = axis.y;
        dd_solid_circle(transform, radius, pack(color), nullptr);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& color) override {
        const Vector2 from = to_camera(a);
        const Vector2 to = to_camera(b);
        ::DrawLine(static_cast<int>(from.x), static_cast<int>(from.y), static_cast<int>(to.x),
                   static_cast<int>(to.y), convert_color(pack(color), 1.0f));
    }
    // b2Draw requires an override, but the flags below ask for shapes alone.
    void DrawTransform(const b2Transform&) override {}
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override {
        dd_draw_point(p, size, pack(color), nullptr);
    }
};

}  // namespace

void draw_physics_outlines(physics::World& world) {
    OutlineBridge bridge;
    bridge.SetFlags(b2Draw::e_shapeBit);
    b2World& box2d = world.box2d();
    box2d.SetDebugDraw(&bridge);
    box2d.DebugDraw();
    // The bridge dies with this call, so the world must not keep a pointer to it.
    box2d.SetDebugDraw(nullptr);
}
