// Drawing in camera space, and the physics debug drawing that outlines every shape there.
#pragma once

#include <box2d/b2_math.h>

#include <cstdint>

#include "renderer.h"

namespace physics {
class World;
}

// A world point (x, y) in metres is drawn at the camera-space pixel (25x, -25y): pixel y grows
// downwards.
inline constexpr float PIXELS_PER_METER = 25.0f;

inline Vector2 to_camera(b2Vec2 p) {
    return {PIXELS_PER_METER * p.x, -PIXELS_PER_METER * p.y};
}

// The view keys held in a frame.
struct ViewKeys {
    bool right = false;
    bool left = false;
    bool up = false;
    bool down = false;
    bool zoom_out = false;
    bool zoom_in = false;
};

inline constexpr float PAN_STEP = 5.0f;    // camera-space pixels per frame
inline constexpr float ZOOM_STEP = 1.01f;  // factor per frame
// Far beyond any useful view (the court is a dot at the one, a blur at the other), but the zoom
// never reaches 0 or infinity, from where no key could bring it back.
inline constexpr float MIN_ZOOM = 1e-4f;
inline constexpr float MAX_ZOOM = 1e4f;

// One frame of panning and zooming; opposite keys cancel.
void move_camera(Camera2D& camera, const ViewKeys& keys);

// A colour as 0xRRGGBB.
using HexColor = std::uint32_t;

// The colour with alpha from 0 to 1 (clamped; not a number counts as 0), truncated to a byte.
Color convert_color(HexColor color, float alpha);

// Debug-draw callbacks in the form of the physics library's: each draws in camera space, fully
// opaque, and ignores `context`.
// A polygon's outline: its vertices (at most 8) under the transform, closed; the radius is ignored.
void dd_solid_polygon(b2Transform transform, const b2Vec2* vertices, int vertex_count, float radius,
                      HexColor color, void* context);
// A circle's outline and a radius line that shows how it has turned.
void dd_solid_circle(b2Transform transform, float radius, HexColor color, void* context);
// A filled disc of `size` pixels' radius, whatever the zoom.
void dd_draw_point(b2Vec2 p, float size, HexColor color, void* context);

// Outlines every shape of the world with the callbacks above. Call it inside the camera pass,
// after the pictures, for example in the frame loop right after the players are drawn:
//
//     match.court.draw();
//     match.left.draw();
//     match.right.draw();
//     draw_physics_outlines(match.world);
void draw_physics_outlines(physics::World& world);
