// A real window on SDL's offscreen (or the sanitizer run's dummy) driver, and a render texture
// to draw into and read back, shared by a test suite.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "sandlark/renderer.h"

inline constexpr Color CLEAR{20, 20, 20, 255};

template <int Width, int Height>
class OffscreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        InitWindow(320, 200, "offscreen test");
        ASSERT_TRUE(IsWindowReady());
        target = LoadRenderTexture(Width, Height);
    }
    static void TearDownTestSuite() {
        UnloadRenderTexture(target);
        CloseWindow();
    }

    // Draws into the render texture over the clear colour and reads it back.
    template <typename Draw>
    static Pixels render(Draw draw) {
        BeginTextureMode(target);
        ClearBackground(CLEAR);
        draw();
        Pixels pixels = ReadPixels(Width, Height);
        EndTextureMode();
        return pixels;
    }

    static inline RenderTexture2D target;
};
