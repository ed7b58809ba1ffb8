// Drawing in camera space: world metres to camera-space pixels.
#pragma once

#include <box2d/b2_math.h>

#include "renderer.h"

// A world point (x, y) in metres is drawn at the camera-space pixel (25x, -25y): pixel y grows
// downwards.
inline constexpr float PIXELS_PER_METER = 25.0f;

inline Vector2 to_camera(b2Vec2 p) { return {PIXELS_PER_METER * p.x, -PIXELS_PER_METER * p.y}; }
