// The physics debug drawing: outlines of the world's shapes over the pictures, in camera space,
// through Box2D's own debug-draw callbacks (b2DebugDraw) run by b2World_Draw.
#pragma once

#include <box2d/box2d.h>

#include "sandlark/renderer.h"

// The colour 0xRRGGBB with alpha from 0 to 1 (clamped; not a number counts as 0), truncated to a
// byte.
Color convert_color(b2HexColor color, float alpha);

// The callbacks, in the signatures of b2DebugDraw's DrawSolidPolygonFcn, DrawSolidCircleFcn and
// DrawPointFcn: each draws in camera space, fully opaque, and ignores `context`.
// A polygon's outline: its vertices (at most 8) under the transform, closed; the radius is ignored.
void dd_solid_polygon(b2Transform transform, const b2Vec2* vertices, int vertex_count, float radius,
                      b2HexColor color, void* context);
// A circle's outline and a radius line that shows how it has turned.
void dd_solid_circle(b2Transform transform, float radius, b2HexColor color, void* context);
// A filled disc of `size` pixels' radius, whatever the zoom.
void dd_draw_point(b2Vec2 p, float size, b2HexColor color, void* context);

// A b2DebugDraw that outlines shapes with the callbacks above and draws nothing else.
b2DebugDraw outline_debug_draw();

// Outlines every shape of the world (b2World_Draw with outline_debug_draw()). Call it inside the
// camera pass, after the pictures, for example in the frame loop right after the players:
//
//     match.court.draw();
//     match.left.draw();
//     match.right.draw();
//     draw_physics_outlines(match.world.id());
void draw_physics_outlines(b2WorldId world_id);
