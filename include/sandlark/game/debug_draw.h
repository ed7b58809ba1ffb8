// The physics debug drawing: outlines of every shape of the world over the pictures, in camera
// space, through callbacks in the form of the physics library's.
#pragma once

#include <box2d/b2_math.h>

#include <cstdint>

#include "sandlark/renderer.h"

namespace physics {
class World;
}

// A colour as 0xRRGGBB.
using HexColor = std::uint32_t;

// The colour with alpha from 0 to 1 (clamped; not a number counts as 0), truncated to a byte.
Color convert_color(HexColor color, float alpha);

// Debug-draw callbacks in the form of Box2D 3's b2DebugDraw (a transform and a colour as 0xRRGGBB
// rather than Box2D 2.4's b2Draw, which gives world points and a b2Color): each draws in camera
// space, fully opaque, and ignores `context`. draw_physics_outlines feeds them from the
// Box2D 2.4 world.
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
