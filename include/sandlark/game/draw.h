// Drawing in camera space: where a world point lands, and the view keys that move the camera.
#pragma once

#include <box2d/math_functions.h>

#include <string>
#include <string_view>

#include "sandlark/renderer.h"

// A world point (x, y) in metres is drawn at the camera-space pixel (25x, -25y): pixel y grows
// downwards.
inline constexpr float PIXELS_PER_METER = 25.0f;

inline Vector2 to_camera(b2Vec2 p) {
    return {PIXELS_PER_METER * p.x, -PIXELS_PER_METER * p.y};
}

// Whether a court or player loads its pictures. A headless match needs none, and loading none
// keeps it off the renderer's shared state, so headless matches can run on several threads.
enum class Pictures { Load, None };

// The pictures' folder: "assets", relative to the working directory, unless a tool that runs
// elsewhere (the Python module) names another before it builds a court.
void set_picture_folder(std::string folder);
std::string picture_path(std::string_view file);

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
