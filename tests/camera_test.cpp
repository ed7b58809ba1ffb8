#include <gtest/gtest.h>

#include <cmath>

#include "sandlark/game/draw.h"

namespace {

const Camera2D START{.offset = {640, 360}, .target = {0, -325}, .rotation = 0, .zoom = 0.95f};

Camera2D after(int frames, const ViewKeys& keys, Camera2D camera = START) {
    for (int i = 0; i < frames; ++i) move_camera(camera, keys);
    return camera;
}

TEST(Camera, PansFivePixelsPerFrameAndOppositeKeysCancel) {
    EXPECT_FLOAT_EQ(after(10, {.right = true}).target.x, 50.0f);
    EXPECT_FLOAT_EQ(after(10, {.left = true}).target.x, -50.0f);
    EXPECT_FLOAT_EQ(after(10, {.up = true}).target.y, -375.0f);  // towards higher world y
    EXPECT_FLOAT_EQ(after(10, {.down = true}).target.y, -275.0f);
    const Camera2D still = after(100, {.right = true, .left = true, .up = true, .down = true});
    EXPECT_EQ(still.target.x, 0.0f);
    EXPECT_EQ(still.target.y, -325.0f);
    EXPECT_NEAR(after(100, {.zoom_out = true, .zoom_in = true}).zoom, 0.95f, 1e-5f);
    EXPECT_EQ(after(100, {.right = true}).offset.x, 640.0f);  // the offset never moves
}

TEST(Camera, ZoomsByOnePercentPerFrame) {
    EXPECT_NEAR(after(600, {.zoom_out = true}).zoom, 0.95f / std::pow(1.01f, 600.0f), 2e-5f);
    EXPECT_NEAR(after(600, {.zoom_out = true}).zoom, 0.0024f, 1e-4f);
    EXPECT_NEAR(after(100, {.zoom_in = true}).zoom, 0.95f * std::pow(1.01f, 100.0f), 1e-3f);
}

// Held for minutes the zoom would reach infinity (about 8,900 frames) or zero (about 10,400),
// and stay there whatever key came next; it stops at its bounds and comes back.
TEST(Camera, ZoomHeldForMinutesStaysFiniteAndComesBack) {
    Camera2D camera = after(20000, {.zoom_in = true});
    EXPECT_EQ(camera.zoom, MAX_ZOOM);
    camera = after(1000, {.zoom_out = true}, camera);
    EXPECT_LT(camera.zoom, MAX_ZOOM);
    camera = after(40000, {.zoom_out = true}, camera);
    EXPECT_EQ(camera.zoom, MIN_ZOOM);
    EXPECT_GT(camera.zoom, 0.0f);
    camera = after(1000, {.zoom_in = true}, camera);
    EXPECT_GT(camera.zoom, MIN_ZOOM);
    EXPECT_TRUE(std::isfinite(camera.zoom));
}

}  // namespace
