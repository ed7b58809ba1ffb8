/*
 * Moves the camera by the keys held and builds the paths of the picture files.
 */
#include "sandlark/game/draw.h"

#include <algorithm>

void move_camera(Camera2D& camera, const ViewKeys& keys) {
    if (keys.right) camera.target.x += PAN_STEP;
    if (keys.left) camera.target.x -= PAN_STEP;
    if (keys.up) camera.target.y -= PAN_STEP;
    if (keys.down) camera.target.y += PAN_STEP;
    if (keys.zoom_out) camera.zoom /= ZOOM_STEP;
    if (keys.zoom_in) camera.zoom *= ZOOM_STEP;
    camera.zoom = std::clamp(camera.zoom, MIN_ZOOM, MAX_ZOOM);
}

namespace {
std::string& picture_folder() {
    static std::string folder = "assets";
    return folder;
}
}  // namespace

// Call this before a Court with pictures is built, since its constructor loads them from this
// folder.
void set_picture_folder(std::string folder) {
    picture_folder() = std::move(folder);
}

std::string picture_path(std::string_view file) {
    return picture_folder() + "/" + std::string(file);
}
